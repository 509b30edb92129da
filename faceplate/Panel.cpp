#include "Panel.h"

#include "player/Player.h"

namespace ovrinplayer
{
Panel::Panel (Player& p, Skin& s)
    : player (p)
    , skin (s)
    , vuScreen ({ 40, 56, 390, 138 }, p.getEngine(), s)
    , infoScreen ({ 450, 56, 560, 138 }, p)
    , dialScreen ({ 40, 222, 1200, 96 }, p)
    , spectrumScreen ({ 40, 334, 1200, 150 }, p.getEngine())
{
    for (auto* c : std::initializer_list<juce::Component*> { &vuScreen, &infoScreen, &dialScreen, &spectrumScreen })
        addAndMakeVisible (c);

    setSize (1280, 636);
}

Panel::~Panel() { stopTimer(); }
void Panel::applySkin() {}
void Panel::showSkinMenu (const juce::MouseEvent&) {}
void Panel::setVolume (float) {}
int Panel::buttonAt (juce::Point<float>) { return -1; }
juce::Rectangle<float> Panel::buttonHitArea (int) { return {}; }
bool Panel::isOnKnob (juce::Point<float>) { return false; }
bool Panel::isOnInfoButton (juce::Point<float>) { return false; }
void Panel::mouseMove (const juce::MouseEvent&) {}
void Panel::mouseDown (const juce::MouseEvent&) {}
void Panel::mouseDrag (const juce::MouseEvent&) {}
void Panel::mouseUp (const juce::MouseEvent&) {}
void Panel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}
void Panel::paint (juce::Graphics& g) { g.fillAll (juce::Colours::grey); }
void Panel::timerCallback() {}
const juce::Image& Panel::pressedPatch (int index) { return pressedPatches[(size_t) index]; }
void Panel::repaintButton (int) {}
void Panel::pressButton (int) {}
} // namespace ovrinplayer
