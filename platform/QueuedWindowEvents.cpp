// The framework's display connection and its lock are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "QueuedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrinplayer::platform
{
void wakeForQueuedWindowEvents (void* nativeWindowHandle)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr || nativeWindowHandle == nullptr)
        return;

    const juce::XWindowSystemUtilities::ScopedXLock lock;

    if (XEventsQueued (display, QueuedAlready) == 0)
        return;

    // The framework leaves client messages of a type it does not know alone. An atom is the
    // server's, so it is asked for again when the framework has opened another connection.
    static Display* atomDisplay = nullptr;
    static Atom wake = None;

    if (atomDisplay != display)
    {
        wake = XInternAtom (display, "OVRIN_WAKE", False);
        atomDisplay = display;
    }

    const auto window = (Window) (juce::pointer_sized_uint) nativeWindowHandle;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wake;
    event.xclient.format = 32;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}
} // namespace ovrinplayer::platform
