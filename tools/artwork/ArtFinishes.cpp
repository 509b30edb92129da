#include "ArtFinishes.h"

namespace ovrinplayer::artwork
{
namespace
{
    const char* const stems[numFinishes] = { "silver", "champagne", "graphite", "usa", "netherlands", "uk", "germany", "belgium", "brazil", "japan", "italy", "canada", "spain", "france", "greece", "chile", "southafrica", "turkey", "australia" };
} // namespace

juce::String finishStem (int finish)
{
    if (finish < 0 || finish >= numFinishes)
        return {};

    return stems[finish];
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
    if (finish == 1)
        return Metal::champagne;

    if (finish == 2)
        return Metal::graphite;

    return Metal::silver;
}

juce::Colour inkOfFinish (int finish)
{
    if (isFlagFinish (finish))
        return juce::Colour (246, 246, 242);

    if (finish == 2)
        return juce::Colour (232, 230, 224);

    return juce::Colour (16, 16, 18);
}

bool printHasShadow (int finish)
{
    return isFlagFinish (finish);
}
} // namespace ovrinplayer::artwork
