#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer
{
// A key is 0..11 for C major to B major and 12..23 for C minor to B minor; anything else is none.

/** A key as text, such as "C maj" or "A min"; empty outside 0..23. */
juce::String keyName (int key);

/** The key-wheel code of a key, such as "8B" for C major and "8A" for A minor; empty outside 0..23. */
juce::String keyWheelCode (int key);

/** A key's place on the key wheel, 2 for 1A to 25 for 12B: each minor key just before its relative
    major, so that sorting by it walks the wheel. 99 for none, after every key.
*/
int keyWheelOrder (int key);
} // namespace ovrinplayer
