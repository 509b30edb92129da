/*
 * Checks sampled key numbers: 0 to 11 count up in semitones from C major and 12 to 23 from C
 * minor, so 21 is 12 + 9, A minor.
 */
#include "player/KeyName.h"

#include <gtest/gtest.h>

using namespace ovrinplayer;

TEST (KeyName, NamesEveryKeyAndNothingOutside)
{
    const struct
    {
        int key;
        const char* name;
    } cases[] = {
        { 0, "C maj" },
        { 1, "C# maj" },
        { 6, "F# maj" },
        { 11, "B maj" },
        { 12, "C min" },
        { 21, "A min" },
        { 22, "A# min" },
        { 23, "B min" },
        { -1, "" },
        { 24, "" },
        { -13, "" },
        { 1000, "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (keyName (c.key), juce::String (c.name)) << c.key;
}
