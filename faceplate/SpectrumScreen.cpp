#include "SpectrumScreen.h"

#include "engine/Engine.h"

namespace ovrinplayer
{
SpectrumScreen::SpectrumScreen (juce::Rectangle<int> f, Engine& e)
    : Screen (f)
    , engine (e)
{
    bandLevels.fill (-70.0f);
    bandPeaks.fill (-70.0f);
    bandHolds.fill (0.0f);
    setInterceptsMouseClicks (false, false);
}

void SpectrumScreen::advance (float) {}
void SpectrumScreen::drawScreen (juce::Graphics& g, float, float) { g.fillAll (juce::Colours::black); }
double SpectrumScreen::bandCentre (int band) { return 1000.0 * std::pow (2.0, (band - 17) / 3.0); }
double SpectrumScreen::bandLow (int band) { return bandCentre (band) * std::pow (2.0, -1.0 / 6.0); }
double SpectrumScreen::bandHigh (int band) { return bandCentre (band) * std::pow (2.0, 1.0 / 6.0); }
int SpectrumScreen::orderFor (double) { return 13; }

bool SpectrumScreen::isSettled() const noexcept
{
    for (int j = 0; j < numBands; ++j)
        if (bandLevels[(size_t) j] > -60.0f || bandPeaks[(size_t) j] > -60.0f)
            return false;

    return true;
}
} // namespace ovrinplayer
