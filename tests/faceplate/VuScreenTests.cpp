/*
 * Checks how the VU screen turns two channel levels into needle angles and paints them, using
 * pixel probes instead of stored reference pictures. The first test calls the level functions
 * directly. The fixture tests put in a flat dial, store levels in the engine through the probe,
 * paint the screen into an image and read it at points given in frame coordinates. The layout
 * numbers are repeated in the helpers, so both sides have to change together.
 */
#include "engine/EngineTestSupport.h"
#include "engine/EngineProbe.h"

#include <faceplate/VuScreen.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ovrinplayer::EngineProbe;
using ovrinplayer::VuScreen;

// The published level that shows u on the VU scale (0 VU = -10 dBFS RMS).
float levelForVu (float u)
{
    // The scale is defined on RMS, but the published level is a rectified average, and a sine's
    // RMS is 1.1107 times that average. For u = 0 this gives 10^-0.5 = 0.3162, divided by 1.1107 =
    // 0.2847.
    return std::pow (10.0f, (u - 10.0f) / 20.0f) / 1.1107f;
}

TEST (VuNeedle, LevelToAngle)
{
    // The scale covers -40 to +40 degrees, with 4.8 degrees of overtravel to a stop at either end.
    // The sine case bypasses levelForVu: 0.4472 * 2 / pi is 0.2847, the same level as 0 VU, which
    // ties the helper's constant to a real signal.
    const struct
    {
        const char* what;
        float level, degrees;
    } cases[] = {
        { "silence rests below the scale", 0.0f, -44.8f },
        { "a negative level rests", -0.5f, -44.8f },
        { "not a number rests", std::nanf (""), -44.8f },
        { "just below the scale", levelForVu (-25.0f), -40.8f },
        { "scale start", levelForVu (-20.0f), -40.0f },
        { "between -20 and -10", levelForVu (-15.0f), -32.4f },
        { "-7 VU", levelForVu (-7.0f), -15.2f },
        { "between -3 and -2", levelForVu (-2.5f), 6.0f },
        { "-10 dBFS RMS sine: peak 0.447, rectified average 0.447 * 2 / pi", 0.4472136f * 2.0f / juce::MathConstants<float>::pi, 22.4f },
        { "+3 VU, the scale end", levelForVu (3.0f), 40.0f },
        { "past the end", levelForVu (4.0f), 41.6f },
        { "pinned", levelForVu (6.0f), 44.8f },
        { "far past full scale", 100.0f, 44.8f },
        { "infinity pins", std::numeric_limits<float>::infinity(), 44.8f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (VuScreen::needleAngleDegrees (c.level), c.degrees, 0.02f) << c.what;

    // Louder never moves the needle back.
    float previous = VuScreen::needlePosition (0.0f);

    // Steps of 0.25 are exact in float. The sweep runs past the upper stop at +6 VU, where the
    // position no longer grows, hence greater or equal.
    for (float u = -40.0f; u <= 10.0f; u += 0.25f)
    {
        const auto p = VuScreen::needlePosition (levelForVu (u));
        EXPECT_GE (p, previous) << u;
        previous = p;
    }
}

class VuScreenTest : public ::testing::Test
{
protected:
    void SetUp() override { ovrintest::ensureMessageThread(); }

    static juce::Image solidDial (juce::Colour left, juce::Colour right)
    {
        // Three times the 178 x 118 window in both directions. The image starts uncleared, so the
        // two fills of 267 px must together cover all 534.
        juce::Image dial (juce::Image::RGB, 534, 354, false);
        juce::Graphics g (dial);
        g.setColour (left);
        g.fillRect (0, 0, 267, 354);
        g.setColour (right);
        g.fillRect (267, 0, 267, 354);
        return dial;
    }

    juce::Image paint()
    {
        juce::Image image (juce::Image::RGB, screen.getWidth(), screen.getHeight(), true);
        juce::Graphics g (image);
        screen.paintEntireComponent (g, true);
        return image;
    }

    // The pixel under a point of the frame (the component sits 4 px inside it).
    static juce::Colour at (const juce::Image& image, float frameX, float frameY)
    {
        // Floor keeps a point just outside the component outside the image, where a plain cast
        // would turn -0.5 into pixel 0. Frame point (101, 124) reads pixel (97, 120).
        return image.getPixelAt ((int) std::floor (frameX - 4.0f), (int) std::floor (frameY - 4.0f));
    }

    // The darkest and lightest of a pixel and its four neighbours.
    static std::pair<float, float> darkestAndLightest (const juce::Image& image, float frameX, float frameY)
    {
        float darkest = 1.0f, lightest = 0.0f;

        // A computed point may fall just beside the needle, and the neighbours absorb that. Where
        // a needle must be absent they make the check stricter, as all five pixels have to stay
        // light.
        for (const auto& [dx, dy] : { std::pair (0, 0), std::pair (1, 0), std::pair (-1, 0), std::pair (0, 1), std::pair (0, -1) })
        {
            const auto b = at (image, frameX + (float) dx, frameY + (float) dy).getPerceivedBrightness();
            darkest = std::min (darkest, b);
            lightest = std::max (lightest, b);
        }

        return { darkest, lightest };
    }

    // Points of a needle at an angle that the window shows above the hub.
    static std::vector<juce::Point<float>> needlePoints (int channel, float degrees)
    {
        const auto a = juce::degreesToRadians (degrees);
        // The pivot is halfway across the window, at x 101 or 289, and at y 151.6 it lies below
        // the window's bottom edge at 128. At 22.4 degrees and r = 60, channel 0 gives about
        // (123.9, 96.1).
        const auto cx = 12.0f + 188.0f * (float) channel + 89.0f;
        std::vector<juce::Point<float>> points;

        for (float r = 60.0f; r <= 100.0f; r += 10.0f)
            points.push_back ({ cx + r * std::sin (a), 151.6f - r * std::cos (a) });

        return points;
    }

    ovrinplayer::Engine engine { false };
    ovrinplayer::Skin skin;
    // Built from engine and skin, so it is declared after them and destroyed before them.
    VuScreen screen { { 40, 56, 390, 138 }, engine, skin };
};

TEST_F (VuScreenTest, EachNeedleFollowsItsOwnChannel)
{
    const juce::Colour grey (128, 128, 128);
    screen.dialImage = solidDial (grey, grey);

    const float rest = -44.8f, zeroVu = 22.4f;
    const auto zeroVuLevel = levelForVu (0.0f);

    for (int loud = 0; loud < 2; ++loud)
    {
        EngineProbe::levels (engine)[(size_t) loud].store (zeroVuLevel);
        EngineProbe::levels (engine)[(size_t) (1 - loud)].store (0.0f);
        const auto image = paint();

        for (int channel = 0; channel < 2; ++channel)
        {
            // Both angles are probed in each window, so swapped or shared channels fail. The
            // dial's brightness of about 0.5 clears the 0.45 limit, while a needle has to fall
            // below 0.3.
            const auto shown = channel == loud ? zeroVu : rest;
            const auto other = channel == loud ? rest : zeroVu;

            for (const auto& p : needlePoints (channel, shown))
                EXPECT_LT (darkestAndLightest (image, p.x, p.y).first, 0.3f) << "needle missing, loud " << loud << " channel " << channel << " at " << p.toString();

            for (const auto& p : needlePoints (channel, other))
                EXPECT_GT (darkestAndLightest (image, p.x, p.y).first, 0.45f) << "needle in the wrong place, loud " << loud << " channel " << channel << " at " << p.toString();
        }
    }
}

TEST_F (VuScreenTest, DialFillsEachWindowInsideRoundedCorners)
{
    const juce::Colour red (200, 0, 0), blue (0, 0, 200);
    screen.dialImage = solidDial (red, blue);
    EngineProbe::levels (engine)[0].store (levelForVu (3.0f)); // needles out of the way, at the right end
    EngineProbe::levels (engine)[1].store (levelForVu (3.0f));
    const auto image = paint();

    const auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) < 24 && std::abs (a.getGreen() - b.getGreen()) < 24 && std::abs (a.getBlue() - b.getBlue()) < 24;
    };
    const juce::Colour background (3, 3, 3), hub (10, 10, 10);

    for (int channel = 0; channel < 2; ++channel)
    {
        // The windows start at x 12 and 200 and span y 10 to 128. A needle at 40 degrees would
        // cross y 60 near mx + 166, short of the sample at mx + 175.
        const auto mx = 12.0f + 188.0f * (float) channel;
        SCOPED_TRACE (channel);

        // The picture's halves land in the window's halves: stretched, not cropped.
        EXPECT_TRUE (near (at (image, mx + 3.0f, 60.0f), red));
        EXPECT_TRUE (near (at (image, mx + 86.0f, 40.0f), red));
        EXPECT_TRUE (near (at (image, mx + 92.0f, 40.0f), blue));
        EXPECT_TRUE (near (at (image, mx + 175.0f, 60.0f), blue));
        EXPECT_TRUE (near (at (image, mx + 30.0f, 126.5f), red));

        // Rounded corners show the screen's own background.
        EXPECT_TRUE (near (at (image, mx + 0.5f, 10.5f), background));
        EXPECT_TRUE (near (at (image, mx + 177.5f, 127.5f), background));

        // The hub's top covers the pivot.
        EXPECT_TRUE (near (at (image, mx + 89.0f, 124.0f), hub));
    }

    // Between and around the windows only the background.
    EXPECT_TRUE (near (at (image, 195.0f, 70.0f), background));
    // The second window ends at x 378 and both end at y 128, so this point lies to the right and
    // the next one below.
    EXPECT_TRUE (near (at (image, 385.0f, 70.0f), background));
    EXPECT_TRUE (near (at (image, 100.0f, 132.0f), background));
}

TEST_F (VuScreenTest, StyleSetsLabelAndNeedleColours)
{
    const juce::Colour grey (128, 128, 128);
    screen.dialImage = solidDial (grey, grey);
    EngineProbe::levels (engine)[0].store (levelForVu (0.0f));
    EngineProbe::levels (engine)[1].store (levelForVu (0.0f));

    // Style 0 returns after style 1, so a colour kept from the previous style would show up.
    const struct
    {
        int vu;
        juce::Colour label, needle;
    } styles[] = {
        { 0, juce::Colour (22, 16, 8), juce::Colour (8, 8, 8) },
        { 1, juce::Colour (190, 255, 244), juce::Colours::white },
        { 0, juce::Colour (22, 16, 8), juce::Colour (8, 8, 8) },
    };

    const auto distance = [] (juce::Colour a, juce::Colour b) {
        // The largest difference in a single channel. The grey dial is at least 120 away from each
        // expected colour, so bare dial cannot meet the limit of 40 used below.
        return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
    };

    for (const auto& style : styles)
    {
        skin.vu = style.vu;
        const auto image = paint();
        SCOPED_TRACE (style.vu);

        for (int channel = 0; channel < 2; ++channel)
        {
            // The label pixel nearest its colour is the glyph's inside: close to it, and far from the dial.
            const auto mx = 12.0f + 188.0f * (float) channel;
            // The searched area ends left of mx + 30, while the needle at 0 VU leans right from mx
            // + 89, so the needle cannot be mistaken for the label.
            int best = 255;

            for (float y = 108.0f; y < 124.0f; y += 1.0f)
                for (float x = mx + 10.0f; x < mx + 30.0f; x += 1.0f)
                    best = std::min (best, distance (at (image, x, y), style.label));

            EXPECT_LT (best, 40) << "label of channel " << channel;

            // The needle's middle, in the needle colour.
            int needleBest = 255;

            for (const auto& p : needlePoints (channel, 22.4f))
                for (int dx = -1; dx <= 1; ++dx)
                    needleBest = std::min (needleBest, distance (at (image, p.x + (float) dx, p.y), style.needle));

            EXPECT_LT (needleBest, 40) << "needle of channel " << channel;
        }
    }
}
} // namespace
