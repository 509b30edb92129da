/*
 * Feeds known signals to the spectrum display and checks the band levels, the held peaks and the
 * painted segments. Most tests store a device rate in the engine through EngineProbe, write
 * samples into its scope ring buffer, call advance and read the level and peak arrays. The rate
 * has to be set before a sine is written, because the generator reads it. The paint test skips the
 * signal path: it sets levels and peaks directly, renders the screen into an image and samples
 * pixels. The finish is shared by the whole program, so the fixture resets it after each test.
 */
#include "engine/EngineTestSupport.h"
#include "engine/EngineProbe.h"

#include <faceplate/ScreenPalette.h>
#include <faceplate/Skins.h>
#include <faceplate/SpectrumScreen.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using ovrinplayer::Engine;
using ovrinplayer::EngineProbe;
using ovrinplayer::SpectrumScreen;

// Band 17 is centred on 1000 Hz and each step is a third of an octave, so band 20 lies at 1000 x
// 2^(3/3) = 2000 Hz. The edges are a sixth of an octave from the centre: 1000 x 2^(1/6) =
// 1122.462.
TEST (SpectrumBands, ThirdOctavesFrom20HzTo20kHz)
{
    const struct
    {
        int band;
        double low, centre, high;
    } cases[] = {
        { 0, 17.538, 19.686, 22.097 },
        { 1, 22.097, 24.803, 27.841 },
        { 17, 890.899, 1000.0, 1122.462 },
        { 20, 1781.797, 2000.0, 2244.924 },
        { 30, 17959.393, 20158.737, 22627.417 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (SpectrumScreen::bandLow (c.band), c.low, 0.01) << c.band;
        EXPECT_NEAR (SpectrumScreen::bandCentre (c.band), c.centre, 0.01) << c.band;
        EXPECT_NEAR (SpectrumScreen::bandHigh (c.band), c.high, 0.01) << c.band;
    }

    // The bands tile the range without gaps or overlaps.
    for (int j = 0; j + 1 < SpectrumScreen::numBands; ++j)
        EXPECT_NEAR (SpectrumScreen::bandHigh (j), SpectrumScreen::bandLow (j + 1), 1e-9 * SpectrumScreen::bandHigh (j)) << j;
}

// Doubling the rate adds one to the order, which keeps the bins equally far apart: 48000 / 2^13
// and 96000 / 2^14 are both about 5.9 Hz. The order stays within 13 to 16, and a rate that is
// zero, negative, NaN or infinite gets 13.
TEST (SpectrumBands, TransformOrderGrowsWithTheDeviceRate)
{
    const struct
    {
        double rate;
        int order;
    } cases[] = {
        { 8000.0, 13 },
        { 44100.0, 13 },
        { 48000.0, 13 },
        { 88200.0, 14 },
        { 96000.0, 14 },
        { 176400.0, 15 },
        { 192000.0, 15 },
        { 384000.0, 16 },
        { 768000.0, 16 },
        { 0.0, 13 },
        { -48000.0, 13 },
        { std::nan (""), 13 },
        { std::numeric_limits<double>::infinity(), 13 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SpectrumScreen::orderFor (c.rate), c.order) << c.rate;
}

class SpectrumScreenTest : public ::testing::Test
{
protected:
    void SetUp() override { ovrintest::ensureMessageThread(); }
    // Runs even when a failed ASSERT ends the test early, so a flag cannot leak into the next
    // test.
    void TearDown() override { ovrinplayer::applyFinish (0, "silver"); }

    // Appends samples to both sides of the scope the way the audio thread does.
    void writeScope (int count, const std::function<float (int)>& sample)
    {
        // Unsigned, so that counting past 2^32 wraps to 0 as the language defines; signed overflow
        // would be undefined.
        const auto write = (juce::uint32) EngineProbe::scopeWrite (engine).load();

        for (int i = 0; i < count; ++i)
        {
            // The mask replaces a modulo and relies on scopeSize being a power of two.
            const auto index = (size_t) ((write + (juce::uint32) i) & (juce::uint32) (Engine::scopeSize - 1));
            EngineProbe::scope (engine)[0][index] = EngineProbe::scope (engine)[1][index] = sample (i);
        }

        // Stored after the samples, so the index never points past data that has not been written.
        EngineProbe::scopeWrite (engine).store ((juce::int32) (write + (juce::uint32) count));
    }

    void writeSine (int count, double frequency, float amplitude)
    {
        const auto rate = engine.getDeviceSampleRate();

        // The sample counter runs on between calls, which keeps the phase continuous across
        // blocks. A block of 800 samples holds 16.67 periods of 1000 Hz at 48 kHz, so restarting
        // at zero would put a jump at each block edge.
        writeScope (count, [&] (int) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (sineSample++) / rate); });
    }

    // Overwrites the whole ring, so no older sample is left for the transform to find.
    void writeSilence()
    {
        writeScope (Engine::scopeSize, [] (int) { return 0.0f; });
    }

    // Renders without a window, at the component's own size, so image coordinates equal component
    // coordinates.
    juce::Image paint()
    {
        juce::Image image (juce::Image::RGB, screen.getWidth(), screen.getHeight(), true);
        juce::Graphics g (image);
        screen.paintEntireComponent (g, true);
        return image;
    }

    // The middle of segment j of band i, in component pixels.
    static juce::Colour segmentPixel (const juce::Image& image, int band, int segment)
    {
        // Repeats the layout of the screen and must change with it. Band 8, segment 13: the pitch
        // is 1172 / 31 = 37.81, x = 18 + 302.45 + 14.90 = 335.35 and y = 118 - 59.8 - 1.6 = 56.6,
        // which after the shift by 4 gives pixel (331, 52). Segment 0 is the lowest.
        const auto pitch = (1200.0f - 28.0f) / 31.0f;
        const auto x = 18.0f + (float) band * pitch + (pitch - 8.0f) / 2.0f;
        const auto y = 118.0f - 4.6f * (float) segment - 1.6f;
        return image.getPixelAt ((int) std::floor (x - 4.0f), (int) std::floor (y - 4.0f));
    }

    // Declared before the screen, which is constructed with it; members are destroyed in reverse
    // order, so the engine also outlives the screen.
    Engine engine { false };
    SpectrumScreen screen { { 40, 334, 1200, 150 }, engine };
    juce::int64 sineSample = 0;
};

TEST_F (SpectrumScreenTest, AFullScaleToneLightsOnlyItsBand)
{
    // Each band follows from the third-octave grid: 63 Hz is next to 1000 / 2^4 = 62.5 Hz, which
    // is 12 bands below 17. The start 0xfffff000 is 4096 samples short of the wrap to 0.
    const struct
    {
        double rate, frequency;
        int band;
        juce::uint32 writeStart;
    } cases[] = {
        { 48000.0, 1000.0, 17, 0 },
        { 48000.0, 1000.0, 17, 0xfffff000u }, // the newest samples straddle the write index's wrap
        { 44100.0, 21000.0, 30, 12345 },      // in the top band, below the Nyquist frequency
        { 96000.0, 63.0, 5, 0 },
        { 192000.0, 1000.0, 17, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequency) + " Hz at " + juce::String (c.rate));
        EngineProbe::deviceSampleRate (engine).store (c.rate);
        EngineProbe::scopeWrite (engine).store ((juce::int32) c.writeStart);
        // Levels fall gradually, by 36 / 60 = 0.6 dB in the step used here, so a tone from the
        // previous case would otherwise still be showing.
        screen.bandLevels.fill (-70.0f);
        writeSine (Engine::scopeSize, c.frequency, 1.0f);
        screen.advance (1.0f / 60.0f);

        // A sine of full scale reads -3 dB; -6 dB already lights all 24 segments.
        EXPECT_NEAR (screen.bandLevels[(size_t) c.band], -3.0f, 0.6f);

        for (int j = 0; j < SpectrumScreen::numBands; ++j)
        {
            // A transform of finite length spreads a tone over nearby bins, so the three bands on
            // either side are left out. The others must stay within 5 dB of the -70 floor.
            if (std::abs (j - c.band) >= 4)
            {
                EXPECT_LE (screen.bandLevels[(size_t) j], -65.0f) << "band " << j;
            }
        }
    }
}

TEST_F (SpectrumScreenTest, NoiseReadsItsPowerPerBandUpToTheNyquistFrequency)
{
    // Uniform noise in -1..1 has a power of 1/3 spread evenly up to half the rate. One look at
    // noise scatters by a decibel or more in the narrow low bands, so only wide ones are compared.
    const auto expected = [] (double lo, double hi, double rate) {
        // The band's share of the spectrum times the power of 1/3. Band 28 at 44100 Hz: 2941 /
        // 22050 / 3 = 0.0445, or about -13.5 dB.
        return (float) (10.0 * std::log10 ((hi - lo) / (rate / 2.0) / 3.0));
    };

    // Bands that reach past half the rate are cut there: band 30 ends at 22627 Hz but can collect
    // noise up to 22050 Hz at a rate of 44100.
    const struct
    {
        double rate;
        int band;
        float level;
    } cases[] = {
        { 44100.0, 28, expected (SpectrumScreen::bandLow (28), SpectrumScreen::bandHigh (28), 44100.0) },
        { 44100.0, 29, expected (SpectrumScreen::bandLow (29), SpectrumScreen::bandHigh (29), 44100.0) },
        { 44100.0, 30, expected (SpectrumScreen::bandLow (30), 22050.0, 44100.0) },
        { 32000.0, 29, expected (SpectrumScreen::bandLow (29), 16000.0, 32000.0) },
        { 32000.0, 30, -70.0f }, // wholly above the Nyquist frequency
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.band) + " at " + juce::String (c.rate));
        EngineProbe::deviceSampleRate (engine).store (c.rate);
        screen.bandLevels.fill (-70.0f);

        // The fixed seed repeats the same noise in each case and each run, so the 1 dB tolerance
        // cannot fail by chance.
        juce::Random random (42);
        writeScope (Engine::scopeSize, [&] (int) { return random.nextFloat() * 2.0f - 1.0f; });
        screen.advance (1.0f / 60.0f);

        EXPECT_NEAR (screen.bandLevels[(size_t) c.band], c.level, 1.0f);
    }
}

TEST_F (SpectrumScreenTest, SilenceDecaysAndPeaksHoldForASecond)
{
    EngineProbe::deviceSampleRate (engine).store (48000.0);
    writeSine (Engine::scopeSize, 1000.0, 1.0f);
    // One step is enough to reach the full level: rises are immediate, and just the fall is spread
    // over time.
    screen.advance (0.05f);

    const auto start = screen.bandLevels[17];
    ASSERT_GT (start, -6.0f);
    EXPECT_EQ (screen.bandPeaks[17], start);
    EXPECT_FALSE (screen.isSettled());

    writeSilence();
    const float dt = 0.05f;

    // 110 steps of 0.05 s cover 5.5 s, long enough for the peak to fall past -60.
    for (int tick = 1; tick <= 110; ++tick)
    {
        screen.advance (dt);
        const auto t = (float) tick * dt;
        SCOPED_TRACE (t);

        // From about -3 dB the level is near -39 after one second and rests on the floor after 67
        // / 36 = 1.9 s.
        EXPECT_NEAR (screen.bandLevels[17], std::max (start - 36.0f * t, -70.0f), 0.01f);

        // Held for one second, then falling at 14 dB/s; one tick of slack for where the second ends.
        if (t < 0.99f)
            EXPECT_EQ (screen.bandPeaks[17], start);
        else
            EXPECT_NEAR (screen.bandPeaks[17], std::max (start - 14.0f * (t - 1.0f), -70.0f), 14.0f * dt + 0.01f);

        // The faceplate may stop once levels and peaks are at or below -60: about 4.1 s of peak fall after the hold.

        if (t < 4.9f)
        {
            // A peak starting at -3 dB needs 1 + 57 / 14 = 5.07 s to reach -60. The gap between
            // 4.9 and 5.2 s is left unchecked, because the exact tick depends on the starting
            // level and on when the hold ends.
            EXPECT_FALSE (screen.isSettled());
        }
        else if (t > 5.2f)
        {
            EXPECT_TRUE (screen.isSettled());
        }
    }

    EXPECT_EQ (screen.bandLevels[17], -70.0f);
}

TEST_F (SpectrumScreenTest, ASteadyToneStandsStill)
{
    EngineProbe::deviceSampleRate (engine).store (48000.0);
    // Half amplitude has a quarter of the power, so the level lies about 6 dB below that of a
    // full-scale tone and has room to move either way.
    writeSine (Engine::scopeSize, 1000.0, 0.5f);
    screen.advance (1.0f / 60.0f);
    const auto first = screen.bandLevels[17];

    // 800 new samples per 60 Hz tick, as a 48 kHz device delivers them.
    for (int tick = 0; tick < 30; ++tick)
    {
        writeSine (800, 1000.0, 0.5f);
        screen.advance (1.0f / 60.0f);
        EXPECT_NEAR (screen.bandLevels[17], first, 0.2f) << tick;
        // Exact equality, so that no held segment parts from the top of the bar while the tone is
        // steady.
        EXPECT_EQ (screen.bandPeaks[17], screen.bandLevels[17]) << tick;
    }
}

TEST_F (SpectrumScreenTest, BadValuesAreTakenAsNothing)
{
    // NaN spreads through sums and fails every ordered comparison, so state that has gone bad must
    // be replaced and not merely decayed. One step has to bring each band back to the floor.
    screen.bandLevels.fill (std::nanf (""));
    screen.bandPeaks.fill (std::nanf (""));
    screen.bandHolds.fill (std::nanf (""));
    EngineProbe::deviceSampleRate (engine).store (std::nan (""));
    // Silence does not depend on the rate. A sine written now would be NaN itself, because its
    // phase is divided by the rate.
    writeSilence();

    // The first step is ordinary and must repair the arrays; the NaN and negative steps after it
    // must leave them at the floor.
    for (const auto dt : { 0.05f, std::nanf (""), -1.0f, 0.25f })
    {
        screen.advance (dt);

        for (int j = 0; j < SpectrumScreen::numBands; ++j)
        {
            EXPECT_EQ (screen.bandLevels[(size_t) j], -70.0f) << j;
            EXPECT_EQ (screen.bandPeaks[(size_t) j], -70.0f) << j;
        }
    }

    EXPECT_TRUE (screen.isSettled());
}

TEST_F (SpectrumScreenTest, SegmentsTakeTheirColoursFromTheFinish)
{
    // No advance follows, so the values set here are the ones painted. Band 11 stays at the floor
    // as the unlit case.
    screen.bandLevels.fill (-70.0f);
    screen.bandPeaks.fill (-70.0f);
    screen.bandLevels[8] = 0.0f;    // every segment lit
    screen.bandPeaks[9] = -30.0f;   // only the held segment, (-30 + 60) / 2.25 -> 13
    screen.bandLevels[10] = -33.0f; // (-33 + 60) / 2.25 = 12 segments lit, and the peak's just above
    screen.bandPeaks[10] = -33.0f;

    // Allows three steps per channel for blending and rounding in the renderer.
    const auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3 && std::abs (a.getBlue() - b.getBlue()) <= 3;
    };

    // Spells out the levels set above: 12 lit segments are numbers 0 to 11, and the held peak adds
    // number 12.
    const auto lit = [] (int band, int segment) {
        return band == 8 || (band == 9 && segment == 13) || (band == 10 && segment <= 12);
    };

    // A flag: each LED its pixel of the map, dimmed when off. (These columns hold both the canton
    // and the stripes, and lie past the glass's sheen.)
    ovrinplayer::applyFinish (3, "usa");
    // A reference, so the silver half of the test sees the new palette through the same name.
    const auto& palette = ovrinplayer::screenPalette();
    const auto map = palette.ledMap;
    ASSERT_TRUE (map.isValid());

    auto image = paint();

    for (int band = 8; band <= 11; ++band)
    {
        for (int j = 0; j < SpectrumScreen::numSegments; ++j)
        {
            // Image rows count from the top and segments from the bottom, so segment 0 reads row
            // 23.
            const auto led = map.getPixelAt (band, 23 - j);
            const auto expected = palette.screenBack.overlaidWith (lit (band, j) ? led : led.withMultipliedBrightness (0.26f));
            const auto actual = segmentPixel (image, band, j);
            EXPECT_TRUE (near (actual, expected)) << "usa band " << band << " segment " << j << ": " << actual.toString() << " for " << expected.toString();
        }
    }

    // A metal finish: accent, the top two hot, the rest dark.
    ovrinplayer::applyFinish (0, "silver");
    ASSERT_FALSE (palette.ledMap.isValid());
    // Painted again because the earlier image still holds the colours of the flag.
    image = paint();

    for (int band = 8; band <= 11; ++band)
    {
        for (int j = 0; j < SpectrumScreen::numSegments; ++j)
        {
            // Segments 22 and 23 are the hot ones. Band 8 is the one column here lit that high, so
            // it alone tests that colour.
            const auto expected = ! lit (band, j) ? palette.segmentOff : (j < 22 ? palette.screenAccent : palette.hot);
            const auto actual = segmentPixel (image, band, j);
            EXPECT_TRUE (near (actual, expected)) << "silver band " << band << " segment " << j << ": " << actual.toString() << " for " << expected.toString();
        }
    }
}
} // namespace
