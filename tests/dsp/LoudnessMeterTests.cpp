/*
 * Checks the meter against tones of known level, a reference filter worked out here and ffmpeg's
 * figures for encoded files. A test prepares a LoudnessMeter for a rate, pushes samples through
 * process in chunks, then reads the four public values, mostly through feed, measure and
 * readingOf. The meter carries filter, window and gating state from call to call, so tests that
 * compare runs build a new meter for each or reset it. Comparisons are exact where two routes must
 * do the same arithmetic, and have a tolerance where the yardstick is an outside value. The last
 * part works on files: generated WAVs are kept in a cache, encoded by command-line tools, and
 * decoded by the player's own readers before metering.
 */
#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"
#include "dsp/LoudnessMeter.h"
#include "support/AllocationCounter.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
using namespace ovrintest;
using ovrinplayer::LoudnessMeter;

// Stands for "no reading yet". The tests compare it with ==, so it has to be a value that equals
// itself, which NaN would not.
constexpr float none = LoudnessMeter::none;
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

struct Segment
{
    double seconds;
    double dbfs; // peak level of the sine
};

// A sine whose peak level steps through the segments, phase continuous, the same in every channel.
juce::AudioBuffer<float> sineSteps (double rate, std::vector<Segment> segments, int channels = 2, double frequency = 1000.0)
{
    int total = 0;

    // Each segment is rounded on its own, exactly as in the fill loop below. Rounding the summed
    // duration once could give a total that differs from the last segment's end, and the loop
    // would write past the buffer or leave a tail unfilled.
    for (auto& s : segments)
        total += (int) std::lround (s.seconds * rate);

    juce::AudioBuffer<float> audio (channels, total);
    int i = 0;

    for (auto& s : segments)
    {
        // Decibels to linear peak: -20 dBFS gives 0.1.
        const auto amplitude = std::pow (10.0, s.dbfs / 20.0);
        const auto end = i + (int) std::lround (s.seconds * rate);

        // i runs on across segments and the phase is computed from it, so a step changes the level
        // without a jump in phase, and no rounding error builds up over a long signal.
        for (; i < end; ++i)
            for (int ch = 0; ch < channels; ++ch)
                audio.setSample (ch, i, (float) (amplitude * std::sin (twoPi * frequency * i / rate)));
    }

    return audio;
}

struct Reading
{
    float momentary, shortTerm, integrated, rmsDb;

    // Exact float equality on purpose: it is used where two ways of feeding the meter must give
    // identical results, not merely close ones.
    bool operator== (const Reading& o) const
    {
        return momentary == o.momentary && shortTerm == o.shortTerm && integrated == o.integrated && rmsDb == o.rmsDb;
    }
};

// googletest finds this by argument-dependent lookup and prints the four values when a comparison
// fails, instead of the raw bytes of the struct.
std::ostream& operator<< (std::ostream& os, const Reading& r)
{
    return os << "M " << r.momentary << " S " << r.shortTerm << " I " << r.integrated << " RMS " << r.rmsDb;
}

Reading readingOf (const LoudnessMeter& meter)
{
    return { meter.momentary, meter.shortTerm, meter.integrated, meter.rmsDb };
}

const Reading nothing { none, none, none, none };

// A null right pointer goes to the meter for a mono buffer, or for a stereo one when leftOnly is
// set. The last chunk is cut to what remains. chunk must be positive, or the loop would not
// advance.
void feed (LoudnessMeter& meter, const juce::AudioBuffer<float>& audio, int chunk = 65536, bool leftOnly = false)
{
    const bool stereo = audio.getNumChannels() > 1 && ! leftOnly;

    for (int pos = 0; pos < audio.getNumSamples(); pos += chunk)
        meter.process (audio.getReadPointer (0, pos),
                       stereo ? audio.getReadPointer (1, pos) : nullptr,
                       std::min (chunk, audio.getNumSamples() - pos));
}

// Uses a new meter each time, so no filter state or counted blocks come over from an earlier
// measurement.
Reading measure (const juce::AudioBuffer<float>& audio, double rate, int chunk = 65536, bool leftOnly = false)
{
    LoudnessMeter meter;
    meter.prepare (rate);
    feed (meter, audio, chunk, leftOnly);
    return readingOf (meter);
}

//==============================================================================
TEST (LoudnessMeter, ToneCasesWithGating)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
        float expected;
        bool steady;
    };

    // The same sine in two channels reads its peak level: the mean square is 3.01 dB under the
    // peak, the second channel adds 3.01 dB back, and the weighting's gain near 1 kHz cancels the
    // -0.691 offset. In the first burst case the mean is about -24.2, so the gate 10 below it
    // drops the -36 parts and leaves -23. In the next one the -72 parts fall to the absolute gate,
    // the rest averages 10 log10 ((2 * 10^-3.6 + 10^-2.3) / 3) = -27.36, and -36 stays above the
    // gate at -37.36.
    const Case cases[] = {
        { "steady -23 dBFS", { { 20.0, -23.0 } }, -23.0f, true },
        { "steady -33 dBFS", { { 20.0, -33.0 } }, -33.0f, true },
        { "quiet bursts under the relative gate", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0f, false },
        { "quiet tones 13 dB down, inside the relative gate",
          { { 10.0, -72.0 }, { 10.0, -36.0 }, { 10.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
          -27.36f,
          false },
        { "a tone just under the absolute gate", { { 10.0, -60.0 }, { 10.0, -71.0 } }, -60.0f, false },
        { "steps of 6 dB averaging to -23", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0f, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = measure (sineSteps (48000.0, c.segments), 48000.0);
        EXPECT_NEAR (r.integrated, c.expected, 0.1f) << r;

        // Only with a constant level do the short windows at the end of the signal agree with the
        // integrated value.
        if (c.steady)
        {
            EXPECT_NEAR (r.momentary, c.expected, 0.1f) << r;
            EXPECT_NEAR (r.shortTerm, c.expected, 0.1f) << r;
            EXPECT_NEAR (r.rmsDb, c.expected - 3.0103f, 0.01f) << r; // a sine's RMS is 3 dB under its peak
        }
    }
}

TEST (LoudnessMeter, ShortTermIsTheLastThreeSeconds)
{
    // 1.34 s at -20 dBFS and 1.66 s at -30 dBFS, five times: every 3 s window holds one of each.
    std::vector<Segment> segments;

    for (int i = 0; i < 5; ++i)
    {
        segments.push_back ({ 1.34, -20.0 });
        segments.push_back ({ 1.66, -30.0 });
    }

    const double rate = 48000.0;
    const auto audio = sineSteps (rate, segments);
    LoudnessMeter meter;
    meter.prepare (rate);
    const int block = meter.getBlockSize();

    // Fed one sub-block at a time so that the readout can be checked after each. blocks starts at
    // 1 and so includes the sub-block just processed; 30 of them make the first full 3 s.
    for (int pos = 0, blocks = 1; pos + block <= audio.getNumSamples(); pos += block, ++blocks)
    {
        meter.process (audio.getReadPointer (0, pos), audio.getReadPointer (1, pos), block);

        if (blocks < 30)
            ASSERT_EQ (meter.shortTerm, none) << "after " << blocks << " sub-blocks";
        else
            ASSERT_NEAR (meter.shortTerm, -23.0f, 0.1f) << "after " << blocks << " sub-blocks";
    }

    // The steps follow at once in the 400 ms readout.
    const auto quiet = measure (sineSteps (rate, { { 3.0, -20.0 }, { 0.4, -30.0 } }), rate);
    EXPECT_NEAR (quiet.momentary, -30.0f, 0.1f);
    // The last 3 s hold 2.6 s at -20 and 0.4 s at -30, about -20.6 together, so the long window
    // has barely moved while the short one already reads -30.
    EXPECT_GT (quiet.shortTerm, -25.0f);
}

TEST (LoudnessMeter, IntegratedHasTheResolutionOfItsHistogram)
{
    // Steady tones whose 400 ms blocks all fall inside one 0.01 LU bin read that bin's centre.
    struct Case
    {
        double dbfs;
        float centre;
    };

    // The bins start at multiples of 0.01, so -22.995 is the centre of -23.00 to -22.99. The
    // weighting makes a 1 kHz tone read a few thousandths above its nominal level, which is why
    // -40.3337 lands in the bin above -40.33 and not in the one below.
    for (auto c : { Case { -23.0, -22.995f }, Case { -23.009, -23.005f }, Case { -40.3337, -40.325f } })
    {
        SCOPED_TRACE (c.dbfs);
        const auto r = measure (sineSteps (48000.0, { { 10.0, c.dbfs } }), 48000.0);
        EXPECT_NEAR (r.integrated, c.centre, 1.0e-4f) << r;
        // The momentary value does not go through the histogram, so it must differ from the bin
        // centre. This also shows that the tone was not on the centre by chance.
        EXPECT_GT (std::abs (r.momentary - c.centre), 0.001f) << r;
    }

    // The loudest signal the measurement lets through (samples clamped to +-4, most of the power
    // where the weighting lifts it) still lies inside the histogram.
    juce::AudioBuffer<float> hot (2, 480000);

    for (int i = 0; i < hot.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            hot.setSample (ch, i, (i & 2) == 0 ? 4.0f : -4.0f);

    const auto r = measure (hot, 48000.0);
    EXPECT_GT (r.momentary, 18.0f) << r;
    EXPECT_NEAR (r.integrated, r.momentary, 0.01f) << r;
}

TEST (LoudnessMeter, ToneReadsTheSameAtEverySampleRate)
{
    for (double rate : { 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto r = measure (sineSteps (rate, { { 10.0, -23.0 } }), rate);
        EXPECT_NEAR (r.integrated, -23.0f, 0.1f) << r;
        EXPECT_NEAR (r.shortTerm, -23.0f, 0.1f) << r;
        // The RMS is unweighted, so it stays at 3.01 dB under the peak whatever the rate and can
        // have the tighter tolerance.
        EXPECT_NEAR (r.rmsDb, -26.0103f, 0.01f) << r;
    }
}

// The K-weighting as two biquads in transposed direct form II, in extended precision: the meter's own
// filters must give the same power at every rate, also where the high pass's poles lie close to z = 1.
double referencePower (const juce::AudioBuffer<float>& audio, double rate, int from)
{
    struct Biquad
    {
        // The order matters: the filters below are filled by position with the five coefficients,
        // and the two states keep their zero defaults.
        long double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;

        long double process (long double x)
        {
            const auto y = b0 * x + z1;
            // z1 needs the old z2, so it has to be updated first.
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    const long double pi = 3.14159265358979323846264338327950288L;
    // The tangent prewarps the corner frequency for the bilinear transform, so the analogue corner
    // stays in place at low rates too.
    const auto ks = std::tan (pi * 1681.974450955533L / (long double) rate);
    const auto vh = std::pow (10.0L, 3.999843853973347L / 20.0L);
    const auto vb = std::pow (vh, 0.4996667741545416L);
    const auto qs = 0.7071752369554196L;
    const auto as = 1.0L + ks / qs + ks * ks;
    const Biquad shelf { (vh + vb * ks / qs + ks * ks) / as, 2.0L * (ks * ks - vh) / as, (vh - vb * ks / qs + ks * ks) / as, 2.0L * (ks * ks - 1.0L) / as, (1.0L - ks / qs + ks * ks) / as };

    const auto kh = std::tan (pi * 38.13547087602444L / (long double) rate);
    const auto qh = 0.5003270373238773L;
    const auto ah = 1.0L + kh / qh + kh * kh;
    // The numerator stays 1, -2, 1 without division by ah, which gives the pass band a gain of ah.
    // At 8 kHz ah is about 1.030, so normalising would lower the result by 0.26 dB, far outside
    // the tolerance of the test below.
    const Biquad highPass { 1.0L, -2.0L, 1.0L, 2.0L * (kh * kh - 1.0L) / ah, (1.0L - kh / qh + kh * kh) / ah };

    long double sum = 0;

    for (int ch = 0; ch < 2; ++ch)
    {
        // Copies, so that each channel starts with cleared state.
        auto s = shelf;
        auto h = highPass;

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto w = h.process (s.process (audio.getSample (ch, i)));

            if (i >= from)
                sum += w * w;
        }
    }

    return (double) (sum / (audio.getNumSamples() - from));
}

TEST (LoudnessMeter, WeightingMatchesAReferenceFilterAtEveryRate)
{
    for (double rate : { 8000.0, 44100.0, 192000.0 })
    {
        for (double frequency : { 25.0, 40.0, 997.0, 3500.0 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, tone of " + juce::String (frequency) + " Hz");
            juce::AudioBuffer<float> audio (2, (int) (rate * 5.0));

            // The channels differ, so that one's state leaking into the other shows.
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                audio.setSample (0, i, (float) (0.1 * std::sin (twoPi * frequency * i / rate)));
                // At 8 kHz the highest tone here is 3500 * 1.1 = 3850 Hz, still under the Nyquist
                // limit of 4000. A higher test frequency would alias at that rate.
                audio.setSample (1, i, (float) (0.03 * std::sin (twoPi * frequency * 1.1 * i / rate + 1.0)));
            }

            LoudnessMeter meter;
            meter.prepare (rate);
            feed (meter, audio, 1001); // odd chunks, so the state carries over at every phase
            // The meter's short-term window is its last 30 sub-blocks, so the reference must sum
            // exactly the same samples. At 8 kHz that is 40000 - 30 * 800 = 16000, leaving 2 s for
            // both filters to settle.
            const int from = audio.getNumSamples() - 30 * meter.getBlockSize();
            ASSERT_EQ (from, (int) (rate * 2.0));
            EXPECT_NEAR (meter.shortTerm, 10.0 * std::log10 (referencePower (audio, rate, from)) - 0.691, 2.0e-5);
        }
    }
}

TEST (LoudnessMeter, SilenceAndShortInputReadNone)
{
    juce::AudioBuffer<float> silence (2, 480000);
    silence.clear();
    EXPECT_EQ (measure (silence, 48000.0), nothing);

    // Under the absolute gate: measured, but never counted.
    const auto faint = measure (sineSteps (48000.0, { { 5.0, -75.0 } }), 48000.0);
    EXPECT_NEAR (faint.momentary, -75.0f, 0.1f);
    EXPECT_NEAR (faint.shortTerm, -75.0f, 0.1f);
    EXPECT_EQ (faint.integrated, none);

    // One sample short of the fourth and of the thirtieth sub-block, then that sample.
    for (double rate : { 44100.0, 48000.0, 11025.0 })
    {
        SCOPED_TRACE (rate);
        const auto tone = sineSteps (rate, { { 3.5, -23.0 } });
        LoudnessMeter meter;
        meter.prepare (rate);
        // At 11025 Hz a sub-block is 1103 samples, so the sample counts below must come from the
        // meter and not from rate / 10.
        const int block = meter.getBlockSize();

        meter.process (tone.getReadPointer (0), tone.getReadPointer (1), 4 * block - 1);
        EXPECT_EQ (readingOf (meter), nothing);
        meter.process (tone.getReadPointer (0, 4 * block - 1), tone.getReadPointer (1, 4 * block - 1), 1);
        EXPECT_NEAR (meter.momentary, -23.0f, 0.1f);
        // The first complete 400 ms block already counts for the integrated value, while
        // short-term and RMS wait for 30 sub-blocks.
        EXPECT_NEAR (meter.integrated, -23.0f, 0.1f);
        EXPECT_EQ (meter.shortTerm, none);
        EXPECT_EQ (meter.rmsDb, none);

        // 4 * block samples are in by now, so this stops at 30 * block - 1.
        meter.process (tone.getReadPointer (0, 4 * block), tone.getReadPointer (1, 4 * block), 26 * block - 1);
        EXPECT_EQ (meter.shortTerm, none);
        EXPECT_EQ (meter.rmsDb, none);
        meter.process (tone.getReadPointer (0, 30 * block - 1), tone.getReadPointer (1, 30 * block - 1), 1);
        EXPECT_NEAR (meter.shortTerm, -23.0f, 0.1f);
        EXPECT_NEAR (meter.rmsDb, -26.01f, 0.02f);
    }

    // Nothing to read is no input.
    LoudnessMeter meter;
    meter.process (nullptr, nullptr, 48000);
    meter.process (silence.getReadPointer (0), nullptr, 0);
    meter.process (silence.getReadPointer (0), nullptr, -5);
    EXPECT_EQ (readingOf (meter), nothing);
}

TEST (LoudnessMeter, NullRightMeasuresTheLeftSignalInBothChannels)
{
    auto leftOnly = makeMusic (2, 44100.0, 10.0);
    leftOnly.clear (1, 0, leftOnly.getNumSamples());

    auto both = leftOnly;
    // The same signal in both channels is what a null right pointer has to stand for, so the two
    // readings must match exactly.
    both.copyFrom (1, 0, leftOnly, 0, 0, leftOnly.getNumSamples());

    const auto single = measure (leftOnly, 44100.0);
    const auto doubled = measure (leftOnly, 44100.0, 65536, true);

    EXPECT_EQ (doubled, measure (both, 44100.0));
    // Twice the power is 10 log10 2 = 3.0103 dB. The integrated value comes from bins 0.01 wide,
    // so each of the two can be off by half a bin, which is why its tolerance is wider than those
    // below.
    EXPECT_NEAR (doubled.integrated - single.integrated, 3.0103f, 0.02f);
    EXPECT_NEAR (doubled.shortTerm - single.shortTerm, 3.0103f, 0.001f);
    EXPECT_NEAR (doubled.rmsDb - single.rmsDb, 3.0103f, 0.001f);
}

TEST (LoudnessMeter, UnusableRatesAreTakenAs48k)
{
    const auto tone = sineSteps (48000.0, { { 4.0, -23.0 } });
    const auto reference = measure (tone, 48000.0);

    for (double rate : { 0.0, -44100.0, 1000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        LoudnessMeter meter;
        // A usable rate comes first, so that a prepare that merely ignored the bad one would be
        // caught still at 44100.
        meter.prepare (44100.0);
        meter.prepare (rate);
        EXPECT_EQ (meter.getSampleRate(), 48000.0);
        EXPECT_EQ (meter.getBlockSize(), 4800);
        feed (meter, tone);
        EXPECT_EQ (readingOf (meter), reference);
    }

    struct Blocks
    {
        double rate;
        int blockSize;
    };

    // The sub-block is a tenth of a second rounded to whole samples: 1102.5 becomes 1103 and 100.1
    // becomes 100. 1001 Hz is accepted, while 1000 is refused above.
    for (auto b : { Blocks { 44100.0, 4410 }, Blocks { 11025.0, 1103 }, Blocks { 1001.0, 100 }, Blocks { 96000.0, 9600 } })
    {
        LoudnessMeter meter;
        meter.prepare (b.rate);
        EXPECT_EQ (meter.getSampleRate(), b.rate);
        EXPECT_EQ (meter.getBlockSize(), b.blockSize) << b.rate;
    }

    LoudnessMeter fresh;
    EXPECT_EQ (fresh.getSampleRate(), 48000.0);
    EXPECT_EQ (readingOf (fresh), nothing);
}

TEST (LoudnessMeter, ChunkingDoesNotChangeTheResult)
{
    const auto music = makeMusic (2, 44100.0, 8.0);
    const auto whole = measure (music, 44100.0, music.getNumSamples());

    // Without counted blocks the comparisons below could pass on readings that are all empty.
    ASSERT_GT (whole.integrated, -70.0f);

    // A sub-block is 4410 samples here. 4410 ends each call on a boundary, 4411 slips one sample
    // further past it with each call, and 65536 closes many sub-blocks in one call.
    for (int chunk : { 1, 7, 1024, 4410, 4411, 65536 })
        EXPECT_EQ (measure (music, 44100.0, chunk), whole) << chunk;
}

TEST (LoudnessMeter, IntegratedWorkedOutAtTheEndEqualsTheLiveValue)
{
    auto music = makeMusic (2, 44100.0, 12.0);
    music.applyGainRamp (0, 44100 * 4, 0.05f, 1.0f); // a rising gate, so the last blocks move it

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };

    const Case cases[] = { { "music", music }, { "under the absolute gate", sineSteps (44100.0, { { 5.0, -75.0 } }) } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto live = measure (c.audio, 44100.0);

        LoudnessMeter meter;
        meter.prepare (44100.0);
        meter.setLiveIntegrated (false);
        feed (meter, c.audio, 997);
        // With live updating off, the blocks are still counted but the integrated value stays
        // untouched until updateIntegrated is called.
        EXPECT_EQ (meter.integrated, none);
        meter.updateIntegrated();
        EXPECT_EQ (readingOf (meter), live);

        // Nothing counted since the last update, or since a reset: nothing changes.
        meter.updateIntegrated();
        EXPECT_EQ (readingOf (meter), live);
        meter.reset();
        meter.updateIntegrated();
        EXPECT_EQ (meter.integrated, none);

        // Live again, it catches up at once.
        feed (meter, c.audio, 4410);
        meter.setLiveIntegrated (true);
        EXPECT_EQ (readingOf (meter), live);
    }
}

TEST (LoudnessMeter, ResetRequestTakesEffectAtTheNextProcessCall)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    feed (meter, sineSteps (48000.0, { { 10.0, -10.0 } }), 1024);
    const auto loud = readingOf (meter);
    ASSERT_NEAR (loud.integrated, -10.0f, 0.1f);

    // join makes sure the flag is set before the checks below. Setting it changes no reading by
    // itself; the next process call carries out the reset and clears the flag.
    std::thread other ([&meter] { meter.resetRequested = true; });
    other.join();

    EXPECT_EQ (readingOf (meter), loud);

    // One silent sample cannot complete a sub-block, so the empty readings below can only come
    // from the reset.
    juce::AudioBuffer<float> quiet (2, 1);
    quiet.clear();
    meter.process (quiet.getReadPointer (0), quiet.getReadPointer (1), 1);
    EXPECT_EQ (readingOf (meter), nothing);
    EXPECT_FALSE (meter.resetRequested);

    // The earlier loud blocks no longer count, neither for the gate nor for the mean.
    feed (meter, sineSteps (48000.0, { { 10.0, -40.0 } }), 1024);
    EXPECT_NEAR (meter.integrated, -40.0f, 0.1f);

    // Preparing again starts afresh as well.
    meter.prepare (48000.0);
    EXPECT_EQ (readingOf (meter), nothing);
    feed (meter, sineSteps (48000.0, { { 5.0, -23.0 } }), 1024);
    EXPECT_NEAR (meter.integrated, -23.0f, 0.1f);
}

TEST (LoudnessMeter, ProcessingNeitherAllocatesNorFrees)
{
    {
        // One allocation and one free are provoked first. If the counting operators were not
        // linked in, the zero counts further down would prove nothing.
        AllocationCounter counter;
        std::vector<int> probe (100);
        probe.clear();
        probe.shrink_to_fit();
        ASSERT_EQ (counter.allocations(), 1u) << "the counting operator new is not in place";
        ASSERT_EQ (counter.frees(), 1u);
    }

    const auto music = makeMusic (2, 48000.0, 8.0);
    LoudnessMeter meter;
    meter.prepare (48000.0);

    // Starts after the music and the meter are set up, so their own allocations are not counted.
    AllocationCounter counter;

    for (int pos = 0; pos + 1024 <= music.getNumSamples(); pos += 1024)
    {
        if (pos == 4 * 48000)
            meter.resetRequested = true;

        meter.process (music.getReadPointer (0, pos), music.getReadPointer (1, pos), 1024);
        meter.process (music.getReadPointer (0, pos), nullptr, 0);
    }

    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_NE (meter.shortTerm, none); // the paths that close blocks and gate did run
    EXPECT_NE (meter.integrated, none);

    // Preparing again, as the audio device's start-up does, reuses the storage.
    AllocationCounter again;
    meter.prepare (96000.0);
    EXPECT_EQ (again.allocations(), 0u);
    EXPECT_EQ (again.frees(), 0u);
}

//==============================================================================
juce::AudioFormatManager& formats()
{
    // One manager for all calls. The formats are registered on the first call only, since a second
    // registration would add them again.
    static juce::AudioFormatManager manager;

    if (manager.getNumKnownFormats() == 0)
        ovrinplayer::registerAudioFormats (manager);

    return manager;
}

// Music with a quiet passage, a silent gap and a fade, so both gates have work.
juce::File dynamicMusic (int channels, double rate)
{
    // A file already in the cache is returned as it is, so a change to the signal below has no
    // effect until the name changes or the file is removed.
    auto file = MaterialCache::get().file ("dynamic-" + juce::String (channels) + "ch-" + juce::String ((int) rate) + ".wav");

    if (file.existsAsFile())
        return file;

    auto audio = makeMusic (channels, rate, 30.0);

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        // 0.08 is about 22 dB down. The last 5 s fall in a straight line to zero: at 27.5 s the
        // gain is 0.5.
        const auto gain = t < 8.0 ? 0.08 : t < 10.0 ? 0.0
                                       : t < 25.0   ? 1.0
                                                    : (30.0 - t) / 5.0;

        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, (float) (audio.getSample (ch, i) * gain));
    }

    return writeWav (file, audio, rate);
}

// Two tones far apart in frequency, where the weighting differs most from flat.
juce::File toneMix (double rate)
{
    auto file = MaterialCache::get().file ("tones-" + juce::String ((int) rate) + ".wav");

    if (file.existsAsFile())
        return file;

    // The 12 kHz tone needs a rate above 24 kHz, or it would alias.
    juce::AudioBuffer<float> audio (2, (int) (rate * 10.0));

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        audio.setSample (0, i, (float) (0.2 * std::sin (twoPi * 50.0 * t) + 0.05 * std::sin (twoPi * 12000.0 * t)));
        audio.setSample (1, i, (float) (0.1 * std::sin (twoPi * 90.0 * t) + 0.1 * std::sin (twoPi * 6000.0 * t)));
    }

    return writeWav (file, audio, rate, 24);
}

// Decodes the file with the player's own readers and meters it as the measurement does.
float meterFile (const juce::File& file, int& channels, double& rate)
{
    auto reader = ovrinplayer::openAudioReader (formats(), file, true);

    if (reader == nullptr)
    {
        // googletest's ASSERT macros return without a value and so cannot be used in a function
        // that returns a float. The NaN makes the caller's comparisons fail as well.
        ADD_FAILURE() << "cannot open " << file.getFileName();
        return std::numeric_limits<float>::quiet_NaN();
    }

    channels = (int) reader->numChannels;
    rate = reader->sampleRate;
    LoudnessMeter meter;
    meter.prepare (rate);

    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += 65536)
    {
        // The last block is cut to the remaining length, so no samples from beyond the end of the
        // file reach the meter.
        auto block = readAudio (*reader, pos, (int) std::min<juce::int64> (65536, reader->lengthInSamples - pos));
        meter.process (block.getReadPointer (0), channels > 1 ? block.getReadPointer (1) : nullptr, block.getNumSamples());
    }

    return meter.integrated;
}

TEST (LoudnessMeter, AgreesWithFfmpegOnEncodedMusic)
{
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        juce::StringArray command; // empty: the WAV itself
        // Selects toneMix instead of dynamicMusic as the source.
        bool tones = false;
    };

    const Case cases[] = {
        { "music-44k.mp3", 2, 44100.0, { "lame", "--quiet", "-V", "2", "$in", "$out" } },
        { "music-22k.mp3", 2, 22050.0, { "lame", "--quiet", "-V", "4", "$in", "$out" } },
        { "music-48k.ogg", 2, 48000.0, { "oggenc", "-Q", "-q", "5", "-o", "$out", "$in" } },
        { "music-48k.opus", 2, 48000.0, { "opusenc", "--quiet", "--bitrate", "128", "$in", "$out" } },
        { "music-96k.flac", 2, 96000.0, { "flac", "-s", "-f", "-o", "$out", "$in" } },
        { "music-32k.wav", 2, 32000.0, {} },
        { "music-mono-44k.flac", 1, 44100.0, { "flac", "-s", "-f", "-o", "$out", "$in" } },
        { "music-mono-48k.mp3", 1, 48000.0, { "lame", "--quiet", "-V", "2", "$in", "$out" } },
        { "tones-44k.flac", 2, 44100.0, { "flac", "-s", "-f", "-o", "$out", "$in" }, true },
        { "tones-96k.wav", 2, 96000.0, {}, true },
        { "tones-48k.wav", 2, 48000.0, {}, true },
        { "music-8k.wav", 2, 8000.0, {} },
        { "tones-192k.wav", 2, 192000.0, {}, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = c.tones ? toneMix (c.rate) : dynamicMusic (c.channels, c.rate);
        // Without a command the generated WAV is metered directly, with no encoder involved.
        const auto file = c.command.isEmpty() ? source : MaterialCache::get().encode (c.name, source, c.command);
        ASSERT_TRUE (file.existsAsFile());

        int channels = 0;
        double rate = 0.0;
        const auto ours = meterFile (file, channels, rate);
        EXPECT_EQ (channels, c.channels);

        if (channels == 1)
        {
            // One channel is metered in both, like the reference's dual-mono mode; once counted it is 3 dB less.
            EXPECT_NEAR (ours, ffmpegLoudness (file, true), 0.1);
            EXPECT_NEAR (ours - 3.0103f, ffmpegLoudness (file, false), 0.1);
        }
        else
        {
            EXPECT_NEAR (ours, ffmpegLoudness (file, false), 0.1);
        }
    }
}
} // namespace
