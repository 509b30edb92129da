/*
 * Fills left and right from the first two working channels, then adds the others in place at
 * 0.707. A lookup row picked by channel count maps each working index to its source first, so one
 * set of index rules serves both channel orders. The sums are not scaled back: full-scale 5.1
 * input can reach about 2.41 on a side.
 */
#include "StereoDownmix.h"

#include "decoding/OpusAudioFormat.h"

#include <algorithm>

namespace ovrinplayer
{
const int VorbisToWave[9][8] = {
    { 0, 0, 0, 0, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 0, 0, 0, 0 },
    { 0, 1, 0, 0, 0, 0, 0, 0 },
    { 0, 2, 1, 0, 0, 0, 0, 0 },
    { 0, 1, 2, 3, 0, 0, 0, 0 },
    { 0, 2, 1, 3, 4, 0, 0, 0 },
    { 0, 2, 1, 5, 3, 4, 0, 0 },
    { 0, 2, 1, 6, 5, 3, 4, 0 },
    { 0, 2, 1, 7, 5, 6, 3, 4 },
};

void downmixToStereo (const float* const* channels, int numChannels, float* left, float* right, int n, bool vorbisOrder)
{
    if (n <= 0)
        return;

    if (numChannels <= 0 || channels == nullptr)
    {
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        return;
    }

    const auto count = std::min (numChannels, 8);
    const float* working[8] = {};

    for (int i = 0; i < count; ++i)
        working[i] = channels[vorbisOrder ? VorbisToWave[count][i] : i];

    // The outputs are written before the later sources are read, so they must not share memory
    // with the input channels. A mono source goes to both sides.
    std::copy (working[0], working[0] + n, left);
    std::copy (working[count > 1 ? 1 : 0], working[count > 1 ? 1 : 0] + n, right);

    constexpr float g = 0.70710677f;
    int alternation = 0;

    for (int i = 2; i < count; ++i)
    {
        const auto* source = working[i];

        // Seven channels are 6.1, whose back centre sits at working index 4: it belongs on both
        // sides, and alternating it would put the side pair on the wrong sides.
        if ((i == 2 && count != 4) || (i == 4 && count == 7))
        {
            for (int j = 0; j < n; ++j)
            {
                left[j] += g * source[j];
                right[j] += g * source[j];
            }
        }
        else if (i == 3 && count >= 6)
        {
            continue;
        }
        else
        {
            // Counting just the channels sent to one side keeps pairs together: with 5.1, index 4
            // goes left and 5 right; with four channels, 2 goes left and 3 right.
            auto* target = (alternation % 2 == 0) ? left : right;

            for (int j = 0; j < n; ++j)
                target[j] += g * source[j];

            ++alternation;
        }
    }
}

bool usesVorbisChannelOrder (const juce::String& formatName)
{
    return formatName == "Ogg-Vorbis file" || formatName == OpusAudioFormat::formatName;
}
} // namespace ovrinplayer
