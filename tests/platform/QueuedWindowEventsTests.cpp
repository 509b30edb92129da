// Ahead of the X headers, whose macros (None, Bool) would otherwise rename some of its own.
#include <gtest/gtest.h>

// Reads the framework's display connection, which is declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "../app/VirtualDisplay.h"
#include "platform/QueuedWindowEvents.h"
#include "support/MessagePump.h"
#include "support/TestMaterial.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
using namespace ovrintest;

struct ClickTarget : public juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++downs; }

    int downs = 0;
};

TEST (QueuedWindowEvents, AClickThatARoundTripReadOffTheConnectionIsTakenOnceWoken)
{
    ensureMessageThread();

    // A display of its own, which the framework opens with the first window: the shared one of
    // the suite may have other windows over this one or a pointer moved by other tests.
    TempFolder folder;
    VirtualDisplay x (folder.get(), false);
    ASSERT_TRUE (x.isReady());
    ASSERT_EQ (juce::XWindowSystem::getInstanceWithoutCreating(), nullptr) << "the framework's display is open already";
    ::setenv ("DISPLAY", x.displayName().toRawUTF8(), 1);

    const std::unique_ptr<Display, decltype (&XCloseDisplay)> own (XOpenDisplay (nullptr), &XCloseDisplay);
    ASSERT_NE (own, nullptr);

    // A bare display server has not made the atoms that the framework only looks up.
    for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE" })
        XInternAtom (own.get(), name, False);

    XSync (own.get(), False);

    ClickTarget target;
    target.setBounds (100, 100, 200, 200);
    target.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar);
    target.setVisible (true);
    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();

    ASSERT_TRUE (pumpMessagesUntil ([&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes (own.get(), window, &attributes) != 0 && attributes.map_state == IsViewable;
    },
                                    10000));
    ASSERT_TRUE (pumpMessagesUntil (deliveredNow(), 10000));

    x.click (x.clientBounds (window).getCentre());

    // The server sent the click before its answer to this question, so waiting for the answer
    // reads the click into the queue, where the framework does not look on its own.
    peer->isMinimised();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        ASSERT_GT (XEventsQueued (display, QueuedAlready), 0);
    }

    // Woken at each turn, as the faceplate's tick does: the framework's own round trips while it
    // takes the queue, or a click that reached the connection only after the question, can leave
    // events waiting again.
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        ovrinplayer::platform::wakeForQueuedWindowEvents (peer->getNativeHandle());
        return target.downs == 1;
    },
                                    10000));

    // Closed while its server still runs.
    target.removeFromDesktop();
    juce::XWindowSystem::deleteInstance();
}
} // namespace
