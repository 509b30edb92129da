#include "DialScreen.h"

#include "player/Player.h"

namespace ovrinplayer
{
DialScreen::DialScreen (juce::Rectangle<int> f, Player& p)
    : Screen (f)
    , player (p)
{
}

void DialScreen::drawScreen (juce::Graphics& g, float, float) { g.fillAll (juce::Colours::black); }
double DialScreen::secondsAt (float) const { return 0.0; }
DialScreen::Ruler DialScreen::rulerFor (double, double) { return {}; }
double DialScreen::trackLength() const { return 0.0; }
void DialScreen::mouseMove (const juce::MouseEvent&) {}
void DialScreen::mouseExit (const juce::MouseEvent&) {}
void DialScreen::mouseDown (const juce::MouseEvent&) {}
void DialScreen::mouseDrag (const juce::MouseEvent&) {}
void DialScreen::mouseUp (const juce::MouseEvent&) {}
} // namespace ovrinplayer
