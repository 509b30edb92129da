#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer
{
/** A key as text, such as "C maj" or "A min"; empty outside 0..23. */
juce::String keyName (int key);
} // namespace ovrinplayer
