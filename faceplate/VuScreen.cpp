#include "VuScreen.h"

#include "engine/Engine.h"

namespace ovrinplayer
{
VuScreen::VuScreen (juce::Rectangle<int> f, Engine& e, Skin& s)
    : Screen (f)
    , engine (e)
    , skin (s)
{
    setInterceptsMouseClicks (false, false);
}

void VuScreen::drawScreen (juce::Graphics& g, float, float) { g.fillAll (juce::Colour (3, 3, 3)); }
float VuScreen::needlePosition (float) { return -0.06f; }
float VuScreen::needleAngleDegrees (float level) { return needlePosition (level) * 80.0f - 40.0f; }
} // namespace ovrinplayer
