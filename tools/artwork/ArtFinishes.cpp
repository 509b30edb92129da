/*
 * Maps a finish index to what the artwork needs to draw it: resource stem, flag index, metal, ink
 * and shadow. Flags start at firstFlagFinish, and subtracting that gives the flag's own index.
 */
#include "ArtFinishes.h"

namespace ovrinplayer::artwork
{
namespace
{
    constexpr int champagneFinish = 1;
} // namespace

juce::String finishStem (int finish)
{
    if (finish < 0 || finish >= numFinishes)
        return {};

    return finishTable[(size_t) finish].stem;
}

bool isFlagFinish (int finish)
{
    return finish >= firstFlagFinish && finish < numFinishes;
}

int flagOfFinish (int finish)
{
    return isFlagFinish (finish) ? finish - firstFlagFinish : -1;
}

Metal metalOfFinish (int finish)
{
    if (finish == champagneFinish)
        return Metal::champagne;

    if (finish == graphiteFinish)
        return Metal::graphite;

    // Flags end up here too, as does an index outside the table.
    return Metal::silver;
}

juce::Colour inkOfFinish (int finish)
{
    if (isFlagFinish (finish))
        return juce::Colour (246, 246, 242);

    if (finish == graphiteFinish)
        return juce::Colour (232, 230, 224);

    return juce::Colour (16, 16, 18);
}

bool printHasShadow (int finish)
{
    return isFlagFinish (finish);
}
} // namespace ovrinplayer::artwork
