#pragma once

#include <juce_core/juce_core.h>

namespace ovrin
{
/** A duration as m:ss below an hour and h:mm:ss from an hour on; 0:00 for a negative or
    non-finite value, capped at 10,000 hours.
*/
juce::String formatTime (double seconds);

/** The key-wheel code of a key (0..11 C major to B major, 12..23 C minor to B minor), such as
    "8B" for C major; empty outside 0..23.
*/
juce::String keyWheelCode (int key);
} // namespace ovrin
