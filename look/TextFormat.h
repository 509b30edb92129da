#pragma once

#include <juce_core/juce_core.h>

namespace ovrin
{
/** A duration as m:ss below an hour and h:mm:ss from an hour on; 0:00 for a negative or
    non-finite value, capped at 10,000 hours.
*/
juce::String formatTime (double seconds);
} // namespace ovrin
