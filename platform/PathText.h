#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::platform
{
/** A path written out from the root, the only form that means the same in every process. */
inline bool isAbsolutePathText (const juce::String& text)
{
    return text.startsWithChar ('/');
}
} // namespace ovrinplayer::platform
