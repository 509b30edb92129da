/*
 * Drops the fraction of a second, then splits the total by integer division.
 */
#include "TextFormat.h"

#include <cmath>

namespace ovrin
{
juce::String formatTime (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;

    // The cap precedes the cast, which is undefined beyond the integer's range; 3599.9 truncates
    // to 3599 and reads 59:59.
    const auto total = (juce::int64) std::min (seconds, 36000000.0);
    const auto minutesAndSeconds = [] (juce::int64 m, juce::int64 s) {
        return juce::String::formatted ("%d:%02d", (int) m, (int) s);
    };

    if (total < 3600)
        return minutesAndSeconds (total / 60, total % 60);

    return juce::String (total / 3600) + juce::String::formatted (":%02d:%02d", (int) ((total / 60) % 60), (int) (total % 60));
}
} // namespace ovrin
