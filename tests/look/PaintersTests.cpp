#include <look/Painters.h>
#include <look/Palette.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
const juce::Colour background (0xff808080);

juce::Image canvas (int width, int height, juce::Colour fill = background)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics (image).fillAll (fill);
    return image;
}

float brightness (juce::Colour c)
{
    return (float) (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}

float brightnessAt (const juce::Image& image, int x, int y)
{
    return brightness (image.getPixelAt (x, y));
}

bool samePixels (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);

            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance || std::abs (p.getAlpha() - q.getAlpha()) > tolerance)
                return false;
        }

    return true;
}

// Every pixel outside the rectangle still has the background colour.
bool untouchedOutside (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour = background)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! area.contains (x, y) && image.getPixelAt (x, y) != colour)
                return false;

    return true;
}

TEST (DrawWell, RecessedWithDarkTopLeftRimAndInnerShadowKeptInside)
{
    auto image = canvas (200, 120);
    const juce::Colour fill (0xff606060);

    {
        juce::Graphics g (image);
        ovrin::drawWell (g, { 40.0f, 30.0f, 120.0f, 60.0f }, 8.0f, fill);
    }

    // The centre is the fill, only slightly shaded.
    EXPECT_NEAR (brightnessAt (image, 100, 60), brightness (fill), 8.0f);
    EXPECT_LE (brightnessAt (image, 100, 60), brightness (fill) + 1.0f);

    // Rim: dark along the top left, lighter than the plate along the bottom right.
    EXPECT_LT (brightnessAt (image, 60, 29), brightness (background) - 20.0f);
    EXPECT_GT (brightnessAt (image, 150, 90), brightness (background) + 5.0f);

    // The inner shadow falls from the top left: darker just inside the top edge than the bottom.
    EXPECT_LT (brightnessAt (image, 100, 32), brightnessAt (image, 100, 60) - 10.0f);
    EXPECT_LT (brightnessAt (image, 100, 32), brightnessAt (image, 100, 88));

    // Nothing of the shadow frame leaks outside the rim.
    EXPECT_TRUE (untouchedOutside (image, { 37, 27, 126, 66 }));
}

TEST (DrawMetalPlate, PlateWithShadowBelowAndSameGrainForSameSeed)
{
    const auto draw = [] (int seed) {
        auto image = canvas (300, 200);
        juce::Graphics g (image);
        ovrin::drawMetalPlate (g, { 50.0f, 40.0f, 200.0f, 100.0f }, 10.0f, 1.0f, seed);
        return image;
    };

    const auto image = draw (7);

    // The middle is the dark plate colour, not the background.
    EXPECT_NEAR (brightnessAt (image, 150, 90), brightness (ovrin::palette.plate), 16.0f);

    // The bevel catches the light at the top left and falls dark at the bottom right.
    EXPECT_GT (brightnessAt (image, 70, 41), brightnessAt (image, 150, 90) + 15.0f);
    EXPECT_LT (brightnessAt (image, 230, 138), brightnessAt (image, 150, 90));

    // The shadow falls down and to the right.
    EXPECT_LT (brightnessAt (image, 150, 146), brightness (background) - 20.0f);
    EXPECT_GT (brightnessAt (image, 150, 34), brightnessAt (image, 150, 146));
    EXPECT_EQ (image.getPixelAt (5, 5), background);

    EXPECT_TRUE (samePixels (image, draw (7)));
    EXPECT_FALSE (samePixels (image, draw (8)));
}

TEST (BrushedTexture, SizeFormatAndDeterminism)
{
    const struct
    {
        int width, height, expectedWidth, expectedHeight;
    } sizes[] = { { 0, 5, 1, 5 }, { 7, 0, 7, 1 }, { -3, -9, 1, 1 }, { 64, 32, 64, 32 } };

    for (const auto& s : sizes)
    {
        const auto image = ovrin::makeBrushedTexture (s.width, s.height, ovrin::palette.plate, 3);
        EXPECT_EQ (image.getFormat(), juce::Image::RGB);
        EXPECT_EQ (image.getWidth(), s.expectedWidth);
        EXPECT_EQ (image.getHeight(), s.expectedHeight);
    }

    const auto a = ovrin::makeBrushedTexture (120, 80, ovrin::palette.plate, 42);
    EXPECT_TRUE (samePixels (a, ovrin::makeBrushedTexture (120, 80, ovrin::palette.plate, 42)));
    EXPECT_FALSE (samePixels (a, ovrin::makeBrushedTexture (120, 80, ovrin::palette.plate, 43)));
}

TEST (BrushedTexture, GrainRunsAlongTheRowsAroundTheBaseColour)
{
    const juce::Colour base (0xff707478);
    const auto image = ovrin::makeBrushedTexture (400, 200, base, 11);

    double sum = 0.0, alongRows = 0.0, acrossRows = 0.0;

    for (int y = 0; y < image.getHeight() - 1; ++y)
        for (int x = 0; x < image.getWidth() - 1; ++x)
        {
            const auto here = brightnessAt (image, x, y);
            sum += here;
            alongRows += std::abs (here - brightnessAt (image, x + 1, y));
            acrossRows += std::abs (here - brightnessAt (image, x, y + 1));
        }

    const auto count = (double) ((image.getWidth() - 1) * (image.getHeight() - 1));
    EXPECT_NEAR (sum / count, brightness (base), 3.0);
    EXPECT_LT (alongRows, acrossRows * 0.6);

    // Components are clamped, never wrapped round: a black base stays dark everywhere.
    const auto dark = ovrin::makeBrushedTexture (200, 50, juce::Colours::black, 5);
    const auto light = ovrin::makeBrushedTexture (200, 50, juce::Colours::white, 5);

    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x)
        {
            ASSERT_LT (brightnessAt (dark, x, y), 40.0f);
            ASSERT_GT (brightnessAt (light, x, y), 215.0f);
        }
}

// The texture is specified draw for draw, so a picture made from a seed never changes between
// versions: per row one draw for the row's shade, one per column for the streaks, one per pixel.
TEST (BrushedTexture, FollowsItsRecipeDrawForDraw)
{
    const struct
    {
        juce::Colour base;
        int seed;
    } cases[] = { { ovrin::palette.plate, 1234 }, { juce::Colour (0xff030405), 7 }, { juce::Colour (0xfffdfcfb), -99 } };
    const int width = 37, height = 6;

    for (const auto& c : cases)
    {
        const auto image = ovrin::makeBrushedTexture (width, height, c.base, c.seed);
        juce::Random random (c.seed);
        int wrong = 0;

        for (int y = 0; y < height; ++y)
        {
            const auto e = random.nextFloat();
            std::vector<float> streak;
            auto s = 0.0f;

            for (int x = 0; x < width; ++x)
            {
                s += (random.nextFloat() - 0.5f - s) * 0.04f;
                streak.push_back (s);
            }

            for (int x = 0; x < width; ++x)
            {
                const auto f = random.nextFloat();
                const auto d = streak[(size_t) x] * 0.35f + (e - 0.5f) * 0.035f + (f - 0.5f) * 0.014f;
                const auto expected = juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, c.base.getFloatRed() + d),
                                                                   juce::jlimit (0.0f, 1.0f, c.base.getFloatGreen() + d),
                                                                   juce::jlimit (0.0f, 1.0f, c.base.getFloatBlue() + d),
                                                                   1.0f);

                if (image.getPixelAt (x, y) != expected)
                    ++wrong;
            }
        }

        EXPECT_EQ (wrong, 0) << c.seed;
    }
}

TEST (DrawKnob, StaysInsideItsSkirtAndShadowWithoutTheWell)
{
    const juce::Point<float> centre (100.0f, 100.0f);
    const float radius = 30.0f;

    const auto draw = [&] (float angle, bool withWell) {
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        ovrin::drawKnob (g, centre, radius, angle, withWell);
        return image;
    };

    const auto knob = draw (0.3f, false);

    // Skirt radius, plus the shadow's offset and blur reach, plus a pixel of antialiasing.
    const auto reach = 1.18f * radius + std::hypot (4.0f, 9.0f) + 15.0f + 2.0f;
    int outsideInk = 0;

    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) > reach && knob.getPixelAt (x, y).getAlpha() != 0)
                ++outsideInk;

    EXPECT_EQ (outsideInk, 0);

    // The cap is lit from the top left.
    EXPECT_EQ (knob.getPixelAt (100, 100).getAlpha(), 255);
    EXPECT_GT (brightnessAt (knob, 88, 87), brightnessAt (knob, 118, 118) + 40.0f);

    // The well shows beside the skirt only when asked for.
    EXPECT_EQ (knob.getPixelAt (57, 100).getAlpha(), 0);
    const auto inWell = draw (0.3f, true);
    EXPECT_EQ (inWell.getPixelAt (57, 100).getAlpha(), 255);
    EXPECT_LT (brightnessAt (inWell, 57, 100), 30.0f);

    // The grip is lit from one side whichever way it points: half a turn gives the same picture.
    EXPECT_TRUE (samePixels (knob, draw (0.3f + juce::MathConstants<float>::pi, false), 6));
    EXPECT_FALSE (samePixels (knob, draw (0.3f + 0.4f, false), 6));
}

TEST (DrawEmbossedText, InkWithItsShadowBelow)
{
    const auto draw = [] (float alpha) {
        auto image = canvas (200, 40);
        juce::Graphics g (image);
        ovrin::drawEmbossedText (g, "OVRIN 0:42", { 0.0f, 0.0f, 200.0f, 40.0f }, 24.0f, juce::Justification::centred, alpha, true);
        return image;
    };

    const auto image = draw (1.0f);
    double brightY = 0.0, darkY = 0.0;
    int bright = 0, dark = 0;

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
        {
            const auto b = brightnessAt (image, x, y);

            if (b > 200.0f)
            {
                brightY += y;
                ++bright;
            }
            else if (b < 80.0f)
            {
                darkY += y;
                ++dark;
            }
        }

    ASSERT_GT (bright, 50);
    ASSERT_GT (dark, 10);
    EXPECT_GT (darkY / dark, brightY / bright);

    EXPECT_TRUE (samePixels (draw (0.0f), canvas (200, 40)));
}

TEST (DrawGlass, SheenFromTheTopLeftAndADarkFrame)
{
    auto image = canvas (400, 60);

    {
        juce::Graphics g (image);
        ovrin::drawGlass (g, { 10.0f, 10.0f, 380.0f, 40.0f });
    }

    EXPECT_GT (brightnessAt (image, 14, 14), brightness (background));
    EXPECT_EQ (image.getPixelAt (300, 40), background);
    EXPECT_LT (brightnessAt (image, 300, 10), brightness (background) - 20.0f);
    EXPECT_TRUE (untouchedOutside (image, { 9, 9, 382, 42 }));

    // The same pixels as the sheen over the whole width, which is transparent beyond the part drawn.
    auto whole = canvas (400, 60);

    {
        juce::Graphics g (whole);
        const juce::Rectangle<float> r (10.0f, 10.0f, 380.0f, 40.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.055f), r.getX(), r.getY(), juce::Colours::transparentWhite, r.getX() + 1.6f * r.getHeight(), r.getBottom(), false));
        g.fillRect (r);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.drawRect (r, 1.5f);
    }

    EXPECT_TRUE (samePixels (image, whole));
}

// Empty, negative and undefined sizes come from layout code at odd window sizes: they must paint
// at most a speck, never fault.
TEST (Painters, DegenerateSizesPaintWithoutFault)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const juce::Rectangle<float> rectangles[] = { { 10.0f, 10.0f, 0.0f, 0.0f }, { 10.0f, 10.0f, -5.0f, -5.0f }, { 10.0f, 10.0f, 1.0f, 1.0f }, { nan, 10.0f, 5.0f, 5.0f } };
    juce::Image image (juce::Image::ARGB, 60, 60, true);

    {
        juce::Graphics g (image);

        for (const auto& r : rectangles)
        {
            ovrin::drawWell (g, r, -4.0f, juce::Colours::red);
            ovrin::drawMetalPlate (g, r, 4.0f, 1.0f, 1);
            ovrin::drawMetalPlate (g, r, 4.0f, -2.0f, 1);
            ovrin::drawGlass (g, r);
            ovrin::drawEmbossedText (g, "0:00", r, 0.0f, juce::Justification::centred, 1.0f, true);
        }
    }

    for (const auto radius : { 0.0f, -3.0f, nan })
    {
        juce::Image knob (juce::Image::ARGB, 40, 40, true);

        {
            juce::Graphics g (knob);
            ovrin::drawKnob (g, { 20.0f, 20.0f }, radius, nan, false);
        }

        EXPECT_TRUE (untouchedOutside (knob, {}, juce::Colours::transparentBlack)) << radius;
    }
}
} // namespace
