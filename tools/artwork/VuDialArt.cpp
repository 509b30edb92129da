#include "VuDialArt.h"

#include "ArtFonts.h"

namespace ovrinplayer::artwork
{
juce::Image makeVuDial (bool teal)
{
    juce::Image image (juce::Image::ARGB, 534, 354, true);
    juce::Graphics g (image);
    g.fillAll (teal ? juce::Colour (8, 20, 20) : juce::Colour (236, 222, 190));
    g.setColour (teal ? juce::Colour (110, 245, 226) : juce::Colour (20, 16, 10));
    g.setFont (artFont ("Oswald-600.ttf", 60.0f));
    g.drawText ("VU", image.getBounds().withTrimmedTop (200), juce::Justification::centredTop);
    return image;
}
} // namespace ovrinplayer::artwork
