#include "Screen.h"

#include "look/Painters.h"

#include <cmath>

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

    // The glass never changes. Its sheen fades out a little over twice the height from the left
    // edge: that part is drawn once at the resolution shown and laid over every paint as a picture;
    // the frame is four thin fills.
    const auto bounds = getLocalBounds().toFloat();
    const auto sheen = bounds.withWidth (juce::jmin (bounds.getWidth(), std::ceil (2.225f * bounds.getHeight()) + 1.0f));
    const auto scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto w = juce::jmax (1, juce::roundToInt (sheen.getWidth() * scale));
    const auto h = juce::jmax (1, juce::roundToInt (sheen.getHeight() * scale));

    if (glass.getWidth() != w || glass.getHeight() != h || glassScale != scale)
    {
        glass = juce::Image (juce::Image::ARGB, w, h, true);
        glassScale = scale;
        juce::Graphics gg (glass);
        gg.addTransform (juce::AffineTransform::scale ((float) w / sheen.getWidth(), (float) h / sheen.getHeight()));
        gg.reduceClipRegion (sheen.toNearestInt());
        ovrin::drawGlass (gg, bounds);
    }

    g.drawImageTransformed (glass, juce::AffineTransform::scale (sheen.getWidth() / (float) w, sheen.getHeight() / (float) h));

    if (sheen.getWidth() < bounds.getWidth())
    {
        // The rest of the frame's 1.5 px outline: top, bottom and right.
        const auto x = sheen.getRight(), width = bounds.getRight() - x, t = 1.5f;
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRect (juce::Rectangle<float> (x, 0.0f, width, t));
        g.fillRect (juce::Rectangle<float> (x, bounds.getBottom() - t, width, t));
        g.fillRect (juce::Rectangle<float> (bounds.getRight() - t, t, t, bounds.getHeight() - 2.0f * t));
    }
}
} // namespace ovrinplayer
