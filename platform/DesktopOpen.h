#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::platform
{
/** Hands a folder, file or web address to the desktop's opener (xdg-open), which shows it in the
    user's file manager or browser. The target is passed as one argument and never through a
    shell, so a name with quotes, "$(...)" or backticks is only a name. The opener runs detached:
    nothing waits for it and it leaves no zombie behind. False when no opener is installed or it
    could not be started.
*/
bool openOnDesktop (const juce::String& target);
} // namespace ovrinplayer::platform
