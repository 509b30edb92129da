/*
 * Pins down the key numbering: majors 0 to 11 and minors 12 to 23, both counted from C, each with
 * a name, a wheel code and a sort order. The tests call free functions with fixed inputs, so they
 * share no state and can run in any order. A number outside 0 to 23 must give an empty string, or
 * 99 as its order.
 */
#include "analysis/MusicalKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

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

TEST (KeyWheelCode, EveryKeyAndOutOfRange)
{
    // Major keys 0..11 from C, minor keys 12..23 from C.
    const char* expected[] = {
        "8B",
        "3B",
        "10B",
        "5B",
        "12B",
        "7B",
        "2B",
        "9B",
        "4B",
        "11B",
        "6B",
        "1B",
        "5A",
        "12A",
        "7A",
        "2A",
        "9A",
        "4A",
        "11A",
        "6A",
        "1A",
        "8A",
        "3A",
        "10A"
    };

    for (int key = 0; key < 24; ++key)
        EXPECT_EQ (keyWheelCode (key), juce::String (expected[key])) << key;

    for (const auto key : { -1, 24, -100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_TRUE (keyWheelCode (key).isEmpty()) << key;
}

TEST (KeyWheelOrder, WalksTheCodesWithEachMinorBeforeItsMajorAndNoneLast)
{
    std::vector<int> keys (24);
    std::iota (keys.begin(), keys.end(), 0);
    std::sort (keys.begin(), keys.end(), [] (int a, int b) { return keyWheelOrder (a) < keyWheelOrder (b); });

    for (size_t i = 0; i < keys.size(); ++i)
    {
        // Sorted position 15 gives 15 / 2 + 1 = 8 with an odd remainder, so 8B: that is key 0, and
        // its order is 17, two above the position.
        const auto expected = juce::String ((int) i / 2 + 1) + (i % 2 == 0 ? "A" : "B");
        EXPECT_EQ (keyWheelCode (keys[i]), expected) << i;
        EXPECT_EQ (keyWheelOrder (keys[i]), (int) i + 2) << i;
    }

    // 99 lies above the highest order of a real key, 25 for 12B, so entries without a key sort
    // last.
    for (const auto key : { -1, 24, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_EQ (keyWheelOrder (key), 99) << key;
}
