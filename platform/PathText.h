#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::platform
{
/** A path written out from the root, the only form that means the same in every process. */
inline bool isAbsolutePathText (const juce::String& text)
{
    return text.startsWithChar ('/');
}

/** A base folder of the desktop's layout: the environment variable when it holds an absolute
    path ("XDG_CONFIG_HOME"), otherwise the home folder's child of the given name (".config").
*/
inline juce::File xdgBaseFolder (const char* variable, const char* homeChild)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    return isAbsolutePathText (value) ? juce::File (value) : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (homeChild);
}
} // namespace ovrinplayer::platform
