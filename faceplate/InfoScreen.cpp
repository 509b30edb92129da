#include "InfoScreen.h"

#include "player/Player.h"

namespace ovrinplayer
{
InfoScreen::InfoScreen (juce::Rectangle<int> f, Player& p)
    : Screen (f)
    , player (p)
{
    setInterceptsMouseClicks (false, false);
}

void InfoScreen::drawScreen (juce::Graphics& g, float, float) { g.fillAll (juce::Colours::black); }
juce::String InfoScreen::upperText (const juce::String& text) { return text.toUpperCase(); }
juce::String InfoScreen::tempoText (float bpm) { return juce::String (bpm, 1); }
} // namespace ovrinplayer
