#include "BadgeArt.h"

#include "ArtFonts.h"

namespace ovrinplayer::artwork
{
juce::Image makeBadge()
{
    juce::Image image (juce::Image::ARGB, 512, 512, true);
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat().reduced (8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (230, 232, 236), area.getCentreX(), area.getY(), juce::Colour (120, 124, 130), area.getCentreX(), area.getBottom(), false));
    g.fillEllipse (area);
    g.setColour (juce::Colour (30, 32, 36));
    g.setFont (artFont ("Oswald-600.ttf", 120.0f));
    g.drawText ("OVRIN", area, juce::Justification::centred);
    return image;
}
} // namespace ovrinplayer::artwork
