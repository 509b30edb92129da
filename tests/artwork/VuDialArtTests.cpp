/*
 * Draws the warm and the teal dial once, then probes pixels and mean brightness to check print,
 * colours and light against the angles the needle takes. Most probes are polar: an angle and a
 * radius about the needle's pivot go through at(), and the colour found there is sorted into red,
 * ink or paper by thresholds. The two images live in a static inside dial(), which sets the font
 * folder before the first drawing, so a test has to go through dial() before it calls makeVuDial
 * itself.
 */
#include "ArtFonts.h"
#include "VuDialArt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace ovrinplayer::artwork;

// The screen's needle: it turns about (89, 141.6) of the meter window, three image pixels to one,
// and stands at these angles at the scale's marks.
constexpr float pivotX = 267.0f, pivotY = 424.8f;

struct MarkAngle
{
    float vu, degrees;
};

// Kept in order of rising angle, because the tests take neighbouring entries as pairs and look at
// the paper between them. The narrowest gap is 5.6 degrees, as from 3.2 to 8.8.
constexpr MarkAngle majorMarks[] = { { -20.0f, -40.0f }, { -10.0f, -24.8f }, { -7.0f, -15.2f }, { -5.0f, -7.2f }, { -3.0f, 3.2f }, { -2.0f, 8.8f }, { -1.0f, 15.2f }, { 0.0f, 22.4f }, { 1.0f, 28.8f }, { 2.0f, 34.4f }, { 3.0f, 40.0f } };

const juce::Image& dial (bool teal)
{
    static const auto images = [] {
        setArtFontFolder (juce::File (OVRIN_ART_FONT_DIR));
        return std::pair { makeVuDial (false), makeVuDial (true) };
    }();
    return teal ? images.second : images.first;
}

// Zero degrees points straight up and positive angles lean right. With a radius of 300, zero
// degrees reads pixel (267, 125), since 424.8 - 300 = 124.8 is rounded. The pivot itself lies
// below the image's 354 rows.
juce::Colour at (const juce::Image& image, float degrees, float radius)
{
    const auto a = juce::degreesToRadians (degrees);
    return image.getPixelAt (juce::roundToInt (pivotX + radius * std::sin (a)),
                             juce::roundToInt (pivotY - radius * std::cos (a)));
}

bool isRed (juce::Colour c)
{
    // The ratio keeps cream and grey out: a red of 0.6 needs green and blue both below 0.334. The
    // floor of 0.35 drops near-black pixels, where tiny differences make large ratios.
    return c.getFloatRed() > 0.35f && c.getFloatRed() > 1.8f * c.getFloatGreen()
           && c.getFloatRed() > 1.8f * c.getFloatBlue();
}

bool isInk (juce::Colour c, bool teal)
{
    if (teal)
        return c.getGreen() > 120 && c.getBlue() > 110 && c.getRed() < c.getGreen();

    return c.getPerceivedBrightness() < 0.3f;
}

// Not the opposite of isInk: a blended edge pixel can fail both, such as a warm one with
// brightness 0.4. Red is turned away first, since a dark red would pass the teal test on its green
// alone.
bool isPaper (juce::Colour c, bool teal)
{
    if (isRed (c))
        return false;

    if (teal)
        return c.getGreen() < 80;

    return c.getPerceivedBrightness() > 0.55f;
}

float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();

    return (float) (sum / area.getWidth() / area.getHeight());
}

class VuDialArt : public ::testing::TestWithParam<bool>
{
};

TEST_P (VuDialArt, IsTheMeterWindowAtThreeTimesItsSizeAndOpaque)
{
    const auto& image = dial (GetParam());
    EXPECT_EQ (image.getWidth(), 534);
    EXPECT_EQ (image.getHeight(), 354);
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
}

TEST_P (VuDialArt, PrintsEveryMarkWhereTheNeedlePointsAndNothingBetween)
{
    const auto teal = GetParam();
    const auto& image = dial (teal);

    for (const auto& mark : majorMarks)
    {
        EXPECT_NEAR (vuDialAngle (mark.vu), mark.degrees, 1.0e-3f);

        // The tick runs outwards from the arc; some pixel along it is fully printed.
        bool printed = false;

        // Starts 3 pixels beyond the arc and stops 2 short of the tick's end, so the print of the
        // arc itself cannot stand in for a tick.
        for (float r = vuDial::scaleRadius + 3.0f; r < vuDial::scaleRadius + vuDial::majorTickLength - 2.0f; r += 1.0f)
        {
            const auto c = at (image, mark.degrees, r);
            printed = printed || (mark.vu > 0.0f ? isRed (c) : isInk (c, teal));
        }

        EXPECT_TRUE (printed) << mark.vu << " VU";
    }

    for (size_t i = 1; i < std::size (majorMarks); ++i)
    {
        const auto from = majorMarks[i - 1].degrees, to = majorMarks[i].degrees;

        // Half-way the minor ticks stop short of the major ticks' length; a quarter of the way
        // there is no tick at all.
        const auto half = vuDial::scaleRadius + 0.5f * (vuDial::minorTickLength + vuDial::majorTickLength);
        EXPECT_TRUE (isPaper (at (image, 0.5f * (from + to), half), teal)) << majorMarks[i].vu << " VU";

        for (const auto f : { 0.25f, 0.75f })
            EXPECT_TRUE (isPaper (at (image, from + f * (to - from), vuDial::scaleRadius + 7.0f), teal))
                << majorMarks[i].vu << " VU at " << f;
    }
}

TEST_P (VuDialArt, IsRedFromZeroToPlusThreeOnly)
{
    const auto& image = dial (GetParam());
    // Half-way across the red band. The loops below stay about a degree off its ends at 22.4 and
    // 40, where colours blend.
    const auto radius = 0.5f * (vuDial::redZoneInner + vuDial::scaleRadius);

    for (float degrees = 22.4f + 0.8f; degrees <= 40.0f - 0.8f; degrees += 0.5f)
        EXPECT_TRUE (isRed (at (image, degrees, radius))) << degrees;

    for (float degrees = -40.0f - 3.0f; degrees <= 22.4f - 1.0f; degrees += 0.5f)
        EXPECT_FALSE (isRed (at (image, degrees, radius))) << degrees;

    for (float degrees = 40.0f + 1.0f; degrees <= 44.8f; degrees += 0.5f)
        EXPECT_FALSE (isRed (at (image, degrees, radius))) << degrees;
}

INSTANTIATE_TEST_SUITE_P (Styles, VuDialArt, ::testing::Values (false, true), [] (const auto& styleInfo) { return std::string (styleInfo.param ? "Teal" : "Warm"); });

TEST (VuDialArtLight, WarmIsALitCreamDialFallingOffToTheEdgesTealIsDark)
{
    const auto& warm = dial (false);
    const auto& teal = dial (true);
    const auto all = warm.getBounds();

    EXPECT_GT (meanBrightness (warm, all), 0.6f);
    EXPECT_LT (meanBrightness (teal, all), 0.2f);

    // Cream: red over blue, on average and in the middle of the dial.
    const auto paper = warm.getPixelAt (267, 200);
    EXPECT_GT (paper.getRed(), paper.getBlue() + 20);

    // Centred on the pivot's column, 217 + 50 = 267. The left and right strips mirror each other,
    // both 2 pixels from their edge.
    const juce::Rectangle<int> middle (217, 180, 100, 40);
    for (const auto& edge : { juce::Rectangle<int> (2, 150, 24, 60), juce::Rectangle<int> (508, 150, 24, 60), juce::Rectangle<int> (200, 2, 134, 14) })
        EXPECT_GT (meanBrightness (warm, middle), meanBrightness (warm, edge) + 0.08f);
}

TEST (VuDialArtLight, DrawsTheSameBytesEveryTime)
{
    for (const auto teal : { false, true })
    {
        const auto& first = dial (teal);
        const auto again = makeVuDial (teal);
        const juce::Image::BitmapData a (first, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (again, juce::Image::BitmapData::readOnly);

        // Compares width times pixel stride, not the line stride, so padding at the end of a row
        // has no say.
        for (int y = 0; y < a.height; ++y)
            ASSERT_EQ (std::memcmp (a.getLinePointer (y), b.getLinePointer (y), size_t (a.width * a.pixelStride)), 0)
                << (teal ? "teal" : "warm") << " row " << y;
    }
}
} // namespace
