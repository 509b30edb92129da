#include "EngineTestSupport.h"

#include "dsp/PolyphaseFilter.h"
#include "engine/TrackStream.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovrinplayer;
using namespace ovrintest;

namespace
{
struct ToneResult
{
    double gainDb;     // fitted amplitude of the tone against the input amplitude
    double residualDb; // everything else, against the input's power
    double outputDb;   // the whole output, against the input's power
};

/** Plays a pure tone through a stream from sourceRate to deviceRate and fits the output. */
ToneResult measureTone (double sourceRate, double deviceRate, double frequency)
{
    constexpr double amplitude = 0.5;
    const auto length = (juce::int64) (sourceRate * 3.0);
    auto reader = std::make_unique<ScriptedReader> (2, sourceRate, length, [=] (int, juce::int64 i) {
        return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / sourceRate));
    });

    juce::TimeSliceThread thread ("read-ahead");
    thread.startThread();
    ToneResult result {};

    {
        TrackStream stream (std::move (reader), thread, 1.0, deviceRate);
        constexpr int total = 32768;
        // Reads beyond what the read-ahead holds are silence, which the fit would count as loss.
        if (! waitUntil ([&] { return stream.isBufferedAhead (total / deviceRate + 0.1); }, 10000))
        {
            ADD_FAILURE() << "the read-ahead never filled";
            return result;
        }

        std::vector<float> left (total), right (total);

        for (int done = 0; done < total; done += 1024)
            EXPECT_TRUE (stream.read (left.data() + done, right.data() + done, 1024));

        // Least squares fit of a, b and DC in a sin + b cos + c at the tone's output frequency,
        // the output time j corresponding to source sample sourceRate + j * ratio.
        const auto w = juce::MathConstants<double>::twoPi * frequency / deviceRate;
        const auto phase0 = juce::MathConstants<double>::twoPi * frequency * 1.0;
        double m[3][3] = {}, v[3] = {};

        for (int j = 0; j < total; ++j)
        {
            const double basis[3] = { std::sin (w * j + phase0), std::cos (w * j + phase0), 1.0 };

            for (int r = 0; r < 3; ++r)
            {
                v[r] += basis[r] * left[(size_t) j];

                for (int c = 0; c < 3; ++c)
                    m[r][c] += basis[r] * basis[c];
            }
        }

        // Gaussian elimination of the 3x3 system.
        for (int p = 0; p < 3; ++p)
            for (int r = p + 1; r < 3; ++r)
            {
                const auto f = m[r][p] / m[p][p];

                for (int c = p; c < 3; ++c)
                    m[r][c] -= f * m[p][c];

                v[r] -= f * v[p];
            }

        double x[3];

        for (int r = 2; r >= 0; --r)
        {
            x[r] = v[r];

            for (int c = r + 1; c < 3; ++c)
                x[r] -= m[r][c] * x[c];

            x[r] /= m[r][r];
        }

        double residual = 0.0, power = 0.0;

        for (int j = 0; j < total; ++j)
        {
            const auto fit = x[0] * std::sin (w * j + phase0) + x[1] * std::cos (w * j + phase0) + x[2];
            const auto e = left[(size_t) j] - fit;
            residual += e * e;
            power += (double) left[(size_t) j] * left[(size_t) j];
            EXPECT_EQ (left[(size_t) j], right[(size_t) j]);
        }

        const auto fitted = std::sqrt (x[0] * x[0] + x[1] * x[1]);
        result.gainDb = 20.0 * std::log10 (fitted / amplitude);
        result.residualDb = 10.0 * std::log10 (residual / total / (amplitude * amplitude * 0.5) + 1e-30);
        result.outputDb = 10.0 * std::log10 (power / total / (amplitude * amplitude * 0.5) + 1e-30);
    }

    thread.stopThread (1000);
    return result;
}
} // namespace

TEST (Resampler, TapsAndUnityGainOfEveryPhase)
{
    struct Case
    {
        double source, device;
        int taps;
    };

    const Case cases[] = { { 48000, 48000, 2 }, { 44100, 48000, 80 }, { 96000, 48000, 160 }, { 48000, 44100, 88 }, { 8000, 48000, 80 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        PolyphaseFilter filter;
        designResampler (filter, c.source, c.device);
        ASSERT_EQ (filter.taps, c.taps);
        ASSERT_EQ (filter.table.size(), (size_t) (257 * c.taps));

        for (int p = 0; p <= 256; ++p)
        {
            double sum = 0.0;

            for (int k = 0; k < filter.taps; ++k)
                sum += filter.phase (p)[k];

            EXPECT_NEAR (sum, 1.0, 1e-5) << p;
        }

        // The last phase is the first moved by one whole sample.
        for (int k = 1; k < filter.taps; ++k)
            EXPECT_NEAR (filter.phase (256)[k], filter.phase (0)[k - 1], 1e-6);
    }

    PolyphaseFilter linear;
    designResampler (linear, 44100, 44100);
    EXPECT_EQ (linear.phase (64)[0], 0.75f);
    EXPECT_EQ (linear.phase (64)[1], 0.25f);
}

TEST (Resampler, UpsamplingKeepsTheAudibleBandAndRejectsImages)
{
    for (double f : { 20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 19000.0 })
    {
        SCOPED_TRACE (f);
        const auto r = measureTone (44100.0, 48000.0, f);
        EXPECT_NEAR (r.gainDb, 0.0, 0.1);
        EXPECT_LT (r.residualDb, -90.0);
    }
}

TEST (Resampler, DownsamplingKeepsTheAudibleBandAndRejectsAliases)
{
    for (double f : { 20.0, 1000.0, 10000.0, 15000.0, 19000.0, 19900.0 })
    {
        SCOPED_TRACE (f);
        const auto r = measureTone (96000.0, 48000.0, f);
        EXPECT_NEAR (r.gainDb, 0.0, 0.1);
        EXPECT_LT (r.residualDb, -90.0);
    }

    // Content above the device's Nyquist frequency must not fold back into the audible band.
    for (double f : { 26000.0, 30000.0, 40000.0 })
    {
        SCOPED_TRACE (f);
        EXPECT_LT (measureTone (96000.0, 48000.0, f).outputDb, -90.0);
    }
}
