#include "ArtFonts.h"
#include "BadgeArt.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovrinplayer::artwork;

const juce::Image& badge()
{
    static const auto image = [] {
        setArtFontFolder (juce::File (OVRIN_ART_FONT_DIR));
        return makeBadge();
    }();
    return image;
}

TEST (BadgeArt, IsARoundSquareImageClearOutsideTheCircle)
{
    const auto& image = badge();
    ASSERT_EQ (image.getWidth(), 512);
    ASSERT_EQ (image.getHeight(), 512);
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

    for (const auto& corner : { juce::Point<int> (0, 0), juce::Point<int> (448, 0), juce::Point<int> (0, 448), juce::Point<int> (448, 448) })
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ (image.getPixelAt (corner.x + x, corner.y + y).getAlpha(), 0)
                    << corner.x + x << ", " << corner.y + y;

    // Opaque across the whole face, edge to edge along both axes.
    for (int d = -200; d <= 200; d += 4)
    {
        EXPECT_EQ (image.getPixelAt (256 + d, 256).getAlpha(), 255) << d;
        EXPECT_EQ (image.getPixelAt (256, 256 + d).getAlpha(), 255) << d;
    }
}

TEST (BadgeArt, IsLitFromAboveAndCarriesDarkPrint)
{
    const auto& image = badge();

    // The rim's outer slope faces the light at the top and turns away from it at the bottom.
    const auto top = image.getPixelAt (256, 256 - 234).getPerceivedBrightness();
    const auto bottom = image.getPixelAt (256, 256 + 234).getPerceivedBrightness();
    EXPECT_GT (top, bottom + 0.2f);

    // The brand crosses the middle of the face in dark enamel against the bright metal.
    int dark = 0, bright = 0;

    for (int x = 120; x < 392; ++x)
    {
        const auto b = image.getPixelAt (x, 250).getPerceivedBrightness();
        dark += b < 0.2f ? 1 : 0;
        bright += b > 0.45f ? 1 : 0;
    }

    EXPECT_GT (dark, 40);
    EXPECT_GT (bright, 40);
}

TEST (BadgeArt, DrawsTheSameBytesEveryTime)
{
    const auto& first = badge();
    const auto again = makeBadge();
    const juce::Image::BitmapData a (first, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (again, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.height; ++y)
        ASSERT_EQ (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), size_t (a.width * a.pixelStride)), 0)
            << "row " << y;
}
} // namespace
