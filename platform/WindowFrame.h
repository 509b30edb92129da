#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace ovrinplayer::platform
{
/** Where the window manager's frame around a top-level window really is: the top-left corner, in
    screen pixels, of the outermost window that holds it (the window's own without a window
    manager). Asked of the display server itself, since the framework's record of its position can
    lag behind the frame the window manager puts around it. None when it cannot be asked.
*/
std::optional<juce::Point<int>> windowFrameTopLeft (void* nativeWindowHandle);

/** The window's own top-left corner in screen pixels, as the display server has it. */
std::optional<juce::Point<int>> windowTopLeft (void* nativeWindowHandle);

/** Asks for the window to be moved to a point, as it stands, without the framework's idea of the
    frame around it (window managers differ in where they then put the frame).
*/
void requestWindowMove (void* nativeWindowHandle, juce::Point<int> position);
} // namespace ovrinplayer::platform
