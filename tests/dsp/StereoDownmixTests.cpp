/*
 * Checks which input channels reach each side of the stereo downmix, and at what level, for
 * channel counts up to 10. mixPowersOfTwo feeds the mixer constant channels, sumOf builds the
 * expected sum from lists of channel numbers, and the case table pairs the two. Vorbis order is
 * off throughout.
 */
#include "dsp/StereoDownmix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ovrinplayer;

namespace
{
// 1 / sqrt (2), about -3 dB.
constexpr float g = 0.70710677f;

/** Mixes one sample per channel, channel i holding 2^i, so that each side's sum names its sources. */
std::pair<float, float> mixPowersOfTwo (int numChannels, bool vorbisOrder)
{
    std::vector<std::vector<float>> data ((size_t) std::max (numChannels, 0));
    std::vector<const float*> pointers;

    for (int i = 0; i < numChannels; ++i)
    {
        data[(size_t) i].assign (3, std::ldexp (1.0f, i));
        pointers.push_back (data[(size_t) i].data());
    }

    // Filled with 9 so that a mixer that adds to the output, or leaves it alone, gives wrong sums.
    float left[3] = { 9, 9, 9 }, right[3] = { 9, 9, 9 };
    downmixToStereo (pointers.data(), numChannels, left, right, 3, vorbisOrder);
    EXPECT_EQ (left[0], left[2]);
    EXPECT_EQ (right[0], right[2]);
    return { left[0], right[0] };
}

float sumOf (std::initializer_list<int> full, std::initializer_list<int> attenuated)
{
    float s = 0.0f;

    for (auto i : full)
        s += std::ldexp (1.0f, i);

    for (auto i : attenuated)
        s += g * std::ldexp (1.0f, i);

    return s;
}
} // namespace

TEST (StereoDownmix, EachChannelCountGoesToItsSides)
{
    struct Case
    {
        int channels;
        float left, right;
    };

    // Channel numbers start at 0. With 6 channels the left side is 1 + g * (4 + 16), about 15.14.
    // From 6 channels up, channel 3 is on neither side; at full level it would add 8.
    const Case cases[] = {
        { 1, sumOf ({ 0 }, {}), sumOf ({ 0 }, {}) },
        { 2, sumOf ({ 0 }, {}), sumOf ({ 1 }, {}) },
        { 3, sumOf ({ 0 }, { 2 }), sumOf ({ 1 }, { 2 }) },
        { 4, sumOf ({ 0 }, { 2 }), sumOf ({ 1 }, { 3 }) },
        { 5, sumOf ({ 0 }, { 2, 3 }), sumOf ({ 1 }, { 2, 4 }) },
        { 6, sumOf ({ 0 }, { 2, 4 }), sumOf ({ 1 }, { 2, 5 }) },
        { 7, sumOf ({ 0 }, { 2, 4, 5 }), sumOf ({ 1 }, { 2, 4, 6 }) }, // back centre to both
        { 8, sumOf ({ 0 }, { 2, 4, 6 }), sumOf ({ 1 }, { 2, 5, 7 }) },
        { 10, sumOf ({ 0 }, { 2, 4, 6 }), sumOf ({ 1 }, { 2, 5, 7 }) }, // only the first eight count
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        const auto [left, right] = mixPowersOfTwo (c.channels, false);
        EXPECT_FLOAT_EQ (left, c.left);
        EXPECT_FLOAT_EQ (right, c.right);
    }
}

TEST (StereoDownmix, NoChannelsGiveSilence)
{
    // Ones beforehand, so the zeros must have been written by the call.
    float left[4] = { 1, 1, 1, 1 }, right[4] = { 1, 1, 1, 1 };
    downmixToStereo (nullptr, 0, left, right, 4, false);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (left[i] == 0.0f && right[i] == 0.0f);
}
