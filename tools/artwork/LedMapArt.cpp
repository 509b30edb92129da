#include "LedMapArt.h"
#include "FlagArt.h"

namespace ovrinplayer::artwork
{
juce::Image makeLedMap (int flag)
{
    constexpr int over = 12; // drawn larger, then each cell sampled near its middle
    juce::Image large (juce::Image::RGB, ledColumns * over, ledRows * over, true);
    {
        juce::Graphics g (large);
        g.fillAll (juce::Colours::black);
        paintFlag (g, flag, large.getBounds().toFloat());
    }

    juce::Image map (juce::Image::ARGB, ledColumns, ledRows, true);
    const juce::Image::BitmapData in (large, juce::Image::BitmapData::readOnly);

    for (int row = 0; row < ledRows; ++row)
    {
        for (int column = 0; column < ledColumns; ++column)
        {
            // The middle third of the cell: clean where a stripe fills it, mixed only on edges.
            float r = 0, g = 0, b = 0;
            int n = 0;
            for (int y = over / 3; y < over - over / 3; ++y)
            {
                for (int x = over / 3; x < over - over / 3; ++x)
                {
                    const auto c = in.getPixelColour (column * over + x, row * over + y);
                    r += c.getFloatRed();
                    g += c.getFloatGreen();
                    b += c.getFloatBlue();
                    ++n;
                }
            }

            map.setPixelAt (column, row, juce::Colour::fromFloatRGBA (r / (float) n, g / (float) n, b / (float) n, 1.0f));
        }
    }

    return map;
}
} // namespace ovrinplayer::artwork
