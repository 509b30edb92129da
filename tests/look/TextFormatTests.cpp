/*
 * Checks the text for durations, from undefined and negative ones up to the largest shown.
 */
#include <look/TextFormat.h>

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST (FormatTime, Durations)
{
    // Fractions are cut off, not rounded: 59.9 gives 0:59. Infinity gives 0:00, but large finite
    // values stop at 36000000 seconds, which is 10000 hours.
    const struct
    {
        double seconds;
        const char* expected;
    } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
        { -std::numeric_limits<double>::infinity(), "0:00" },
        { -1.0, "0:00" },
        { 0.0, "0:00" },
        { 59.9, "0:59" },
        { 60.0, "1:00" },
        { 754.5, "12:34" },
        { 3599.99, "59:59" },
        { 3600.0, "1:00:00" },
        { 3661.0, "1:01:01" },
        { 86399.0, "23:59:59" },
        { 36000000.0, "10000:00:00" },
        { 36000123.0, "10000:00:00" },
        { 1.0e300, "10000:00:00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ovrin::formatTime (c.seconds), juce::String (c.expected)) << c.seconds;
}
} // namespace
