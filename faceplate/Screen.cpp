#include "Screen.h"

#include "look/Painters.h"

namespace ovrinplayer
{
Screen::Screen (juce::Rectangle<int> f)
    : frame (f)
{
    setBounds (frame.reduced (4));
    setOpaque (true);
}

void Screen::paint (juce::Graphics& g)
{
    g.setOrigin (-4, -4);
    drawScreen (g, (float) frame.getWidth(), (float) frame.getHeight());
    g.setOrigin (4, 4);

    ovrin::drawGlass (g, getLocalBounds().toFloat());
}
} // namespace ovrinplayer
