#pragma once

#include "ProgramProcess.h"
#include "support/MessagePump.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

struct _XDisplay;

namespace ovrintest
{
/** A virtual X display of a test's own, optionally under a real window manager, with the means
    to find a window, read its pixels and drive it with synthetic input (XTest), as a user would.
    Each test gets its own server, so that pointers and focus of parallel tests never meet.
*/
class VirtualDisplay
{
public:
    explicit VirtualDisplay (const juce::File& folder, bool withWindowManager, int width = 1920, int height = 1080);
    ~VirtualDisplay();

    bool isReady() const noexcept { return display != nullptr; }
    /** ":N", for the programs started on this display. */
    juce::String displayName() const { return name; }

    /** The top-level client window whose title is this, or 0 once the time is up. */
    unsigned long waitForWindow (const juce::String& title, int timeoutMs);
    /** A window's client area in root coordinates (its frame excluded). */
    juce::Rectangle<int> clientBounds (unsigned long window);
    /** The outer corner of the window manager's frame around the window (the client's own without one). */
    juce::Point<int> frameTopLeft (unsigned long window);
    unsigned long activeWindow();

    /** Pixels of the screen. */
    juce::Image grab (juce::Rectangle<int> area);
    juce::Colour pixelAt (juce::Point<int> p);

    void moveTo (juce::Point<int> p);
    void press (int button);
    void release (int button);
    void click (juce::Point<int> p, int button = 1);

    /** Two clicks sent in one go, so that the server stamps them together as a hand would,
        however long this process waits between its requests on a busy machine.
    */
    void doubleClick (juce::Point<int> p);

    /** Press at one point, move there in steps, release. */
    void drag (juce::Point<int> from, juce::Point<int> to, int button = 1);
    /** A key by its X key name ("space", "l", "Down", "Return"), with Control held when asked. */
    void key (const char* keyName, bool control = false);
    /** Asks for a new client size, through the window manager as a frame drag would. */
    void resize (unsigned long window, int width, int height);
    /** Makes the server handle everything sent so far. */
    void sync();

private:
    std::unique_ptr<ProgramProcess> server, windowManager;
    juce::String name;
    ::_XDisplay* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (VirtualDisplay)
};

/** The environment of a player started on this display with its folders in the given one (its
    children "cfg", "home" and "run"), and no Wayland display to prefer. */
std::map<juce::String, juce::String> playerEnvironment (const VirtualDisplay& display, const juce::File& folder);
} // namespace ovrintest
