/*
 * Asks the X server where a window, or the outermost window around it, sits on the screen, and
 * requests moves. Each public function opens its own display connection, which DisplayPtr closes
 * on return. Both queries end in rootPosition and differ only in the window they pass to it.
 */
#include "WindowFrame.h"

#include <X11/Xlib.h>

#include <memory>

namespace ovrinplayer::platform
{
namespace
{
    using DisplayPtr = std::unique_ptr<Display, decltype (&XCloseDisplay)>;

    // A connection of its own, so that nothing here interleaves with the framework's requests.
    DisplayPtr openDisplay()
    {
        return DisplayPtr (XOpenDisplay (nullptr), &XCloseDisplay);
    }

    // XGetGeometry is needed for the root window; its x and y are relative to the parent, so
    // translating the window's own (0, 0) overwrites them with root coordinates.
    std::optional<juce::Point<int>> rootPosition (Display* d, Window window)
    {
        Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;

        if (XGetGeometry (d, window, &root, &x, &y, &w, &h, &border, &depth) == 0
            || XTranslateCoordinates (d, window, root, 0, 0, &x, &y, &child) == 0)
            return std::nullopt;

        return juce::Point<int> (x, y);
    }
} // namespace

std::optional<juce::Point<int>> windowTopLeft (void* nativeWindowHandle)
{
    const auto display = openDisplay();

    if (nativeWindowHandle == nullptr || display == nullptr)
        return std::nullopt;

    return rootPosition (display.get(), (Window) (juce::pointer_sized_uint) nativeWindowHandle);
}

std::optional<juce::Point<int>> windowFrameTopLeft (void* nativeWindowHandle)
{
    const auto display = openDisplay();

    if (nativeWindowHandle == nullptr || display == nullptr)
        return std::nullopt;

    auto* d = display.get();
    auto window = (Window) (juce::pointer_sized_uint) nativeWindowHandle;

    // Climbs one parent per pass: for a window inside one frame, the first pass moves to the frame
    // and the second finds the root above it and stops.
    for (;;)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (d, window, &root, &parent, &children, &count) == 0)
            return std::nullopt;

        // Xlib allocates this list on each call, so it is released on each pass though only the
        // parent is used.
        if (children != nullptr)
            XFree (children);

        if (parent == root || parent == 0)
            break;

        window = parent;
    }

    return rootPosition (d, window);
}
} // namespace ovrinplayer::platform

namespace ovrinplayer::platform
{
void requestWindowMove (void* nativeWindowHandle, juce::Point<int> position)
{
    const auto display = openDisplay();

    if (nativeWindowHandle == nullptr || display == nullptr)
        return;

    XMoveWindow (display.get(), (Window) (juce::pointer_sized_uint) nativeWindowHandle, position.x, position.y);
    // Sends the buffered request; a window manager may still act on it after this returns.
    XFlush (display.get());
}
} // namespace ovrinplayer::platform
