#include "MeasurementPass.h"
#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"
#include "support/AllocationCounter.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace
{
using namespace ovrintest;
using ovrinplayer::AnalysisResult;
using ovrinplayer::MeasureOutcome;

constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;

    if (manager.getNumKnownFormats() == 0)
        ovrinplayer::registerAudioFormats (manager);

    return manager;
}

// The worker's side of the pass. The pass asks for the exit request once before every block, so
// that is where a test acts "between blocks".
class TestHost : public ovrinplayer::MeasureHost
{
public:
    juce::AudioFormatManager& getFormatManager() override { return formats(); }

    bool exitRequested() const override
    {
        if (beforeBlock)
            beforeBlock (blocks);

        ++blocks;
        return exit;
    }

    bool isPriorityPending() const override { return pending; }

    bool isPriorityTrack (const std::weak_ptr<const void>& track) override
    {
        return ! track.owner_before (current) && ! current.owner_before (track);
    }

    std::function<void (int block)> beforeBlock;
    mutable int blocks = 0;
    bool exit = false;
    std::atomic<bool> pending { false };
    std::weak_ptr<const void> current;
};

struct Measured
{
    MeasureOutcome outcome;
    AnalysisResult result;
};

Measured measureFile (const juce::File& file, TestHost& host)
{
    auto track = std::make_shared<int> (0);
    Measured m { MeasureOutcome::failed, {} };
    m.outcome = ovrinplayer::measure (host, file, track, m.result);
    return m;
}

Measured measureFile (const juce::File& file)
{
    TestHost host;
    return measureFile (file, host);
}

const char* nameOf (MeasureOutcome o) { return ovrinplayer::outcomeName (o); }

// Music with a quiet passage and a fade, so that both gates of the loudness have work.
juce::File dynamicMusic (int channels, double rate, int bits = 16)
{
    auto file = MaterialCache::get().file ("pass-music-" + juce::String (channels) + "ch-" + juce::String ((int) rate) + "-" + juce::String (bits) + ".wav");

    if (file.existsAsFile())
        return file;

    auto audio = makeMusic (channels, rate, 14.0);

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        const auto gain = t < 3.0 ? 0.1 : t < 11.0 ? 1.0
                                                   : (14.0 - t) / 3.0;

        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, (float) (audio.getSample (ch, i) * gain));
    }

    return writeWav (file, audio, rate, bits);
}

//==============================================================================
TEST (MeasurementPass, AgreesWithIndependentReadingsOnEveryFormat)
{
    for (auto& c : everyFormat())
    {
        SCOPED_TRACE (c.name);
        const auto source = dynamicMusic (c.channels, c.rate, c.bits);
        const auto file = c.command.isEmpty() ? source : MaterialCache::get().encode ("pass-" + juce::String (c.name), source, c.command);
        ASSERT_TRUE (file.existsAsFile());

        auto reader = ovrinplayer::openAudioReader (formats(), file, true);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), c.format);

        const auto m = measureFile (file);
        ASSERT_EQ (m.outcome, MeasureOutcome::complete) << nameOf (m.outcome);
        EXPECT_EQ (m.result.mono, c.channels == 1);
        EXPECT_DOUBLE_EQ (m.result.seconds, (double) reader->lengthInSamples / reader->sampleRate);
        EXPECT_NEAR (m.result.seconds, 14.0, 0.1);

        // One channel plays on both sides, so it is measured as the reference's dual mono.
        EXPECT_NEAR (m.result.lufs, ffmpegLoudness (file, c.channels == 1), 0.1);

        // The lossy decoders agree with the reference's to far below this too.
        EXPECT_NEAR (m.result.peak, ffmpegPeak (file), 0.01);

        ASSERT_EQ (m.result.waveform.size(), (size_t) AnalysisResult::wavePoints);

        // The quiet start, the full middle and the fade show in the overview.
        const auto& w = m.result.waveform;
        EXPECT_NEAR (w[100] / w[600], 0.1f, 0.03f);
        EXPECT_GT (w[1190], 0.0f);
        EXPECT_LT (w[1190], 0.1f * w[600]);
    }
}

TEST (MeasurementPass, ReferenceToneAndMonoAsTwoIdenticalChannels)
{
    TempFolder temp;
    const double rate = 48000.0;
    const auto amplitude = std::pow (10.0, -23.0 / 20.0);
    juce::AudioBuffer<float> tone (2, (int) (rate * 12.0));

    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, (float) (amplitude * std::sin (twoPi * 1000.0 * i / rate)));

    const auto stereoTone = measureFile (writeWav (temp.file ("tone.wav"), tone, rate, 24));
    EXPECT_NEAR (stereoTone.result.lufs, -23.0f, 0.1f);
    EXPECT_NEAR (stereoTone.result.peak, -23.0f, 0.01f);

    // The same music in one channel and in two identical ones measures the same in every value.
    auto music = makeMusic (1, 44100.0, 12.0);
    juce::AudioBuffer<float> doubled (2, music.getNumSamples());
    doubled.copyFrom (0, 0, music, 0, 0, music.getNumSamples());
    doubled.copyFrom (1, 0, music, 0, 0, music.getNumSamples());

    const auto mono = measureFile (writeWav (temp.file ("mono.wav"), music, 44100.0));
    const auto stereo = measureFile (writeWav (temp.file ("stereo.wav"), doubled, 44100.0));
    ASSERT_EQ (mono.outcome, MeasureOutcome::complete);
    ASSERT_EQ (stereo.outcome, MeasureOutcome::complete);
    EXPECT_TRUE (mono.result.mono);
    EXPECT_FALSE (stereo.result.mono);
    EXPECT_GT (mono.result.lufs, -70.0f);
    EXPECT_EQ (mono.result.lufs, stereo.result.lufs);
    EXPECT_EQ (mono.result.peak, stereo.result.peak);
    EXPECT_EQ (mono.result.waveform, stereo.result.waveform);
    EXPECT_EQ (mono.result.bpm, stereo.result.bpm);
    EXPECT_EQ (mono.result.key, stereo.result.key);
}

TEST (MeasurementPass, SurroundOpusIsFoldedInItsOwnChannelOrder)
{
    // 5.1 in the WAVE order: front left and right, centre, LFE, rear left and right. A loud low
    // tone on the LFE channel, which the fold drops, shows any channel taken for another.
    const double rate = 48000.0;
    const auto music = makeMusic (2, rate, 12.0);
    juce::AudioBuffer<float> surround (6, music.getNumSamples());

    for (int i = 0; i < music.getNumSamples(); ++i)
    {
        const auto l = music.getSample (0, i), r = music.getSample (1, i);
        surround.setSample (0, i, l);
        surround.setSample (1, i, r);
        surround.setSample (2, i, 0.3f * (l + r));
        surround.setSample (3, i, (float) (0.8 * std::sin (twoPi * 70.0 * i / rate)));
        surround.setSample (4, i, 0.2f * l);
        surround.setSample (5, i, 0.1f * r);
    }

    const auto wav = writeWav (MaterialCache::get().file ("pass-surround.wav"), surround, rate, 24);
    const auto opus = MaterialCache::get().encode ("pass-surround.opus", wav, { "opusenc", "--quiet", "--bitrate", "384", "$in", "$out" });
    ASSERT_TRUE (opus.existsAsFile());

    auto reader = ovrinplayer::openAudioReader (formats(), opus, true);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 6u);

    const auto fromWav = measureFile (wav);
    const auto fromOpus = measureFile (opus);
    ASSERT_EQ (fromWav.outcome, MeasureOutcome::complete);
    ASSERT_EQ (fromOpus.outcome, MeasureOutcome::complete);
    EXPECT_NEAR (fromOpus.result.lufs, fromWav.result.lufs, 0.2f);
    EXPECT_NEAR (fromOpus.result.peak, fromWav.result.peak, 0.5f);

    for (int p = 0; p < AnalysisResult::wavePoints; p += 100)
        EXPECT_NEAR (fromOpus.result.waveform[(size_t) p], fromWav.result.waveform[(size_t) p], 0.05f * fromWav.result.waveform[(size_t) p]) << p;
}

//==============================================================================
TEST (MeasurementPass, WaveformPointOfFrameIsItsShareOfTheLength)
{
    TempFolder temp;

    // Lengths under and over one point a frame, across block boundaries, and long enough that
    // frame × 1200 no longer fits in 32 bits.
    for (int length : { 1, 700, 1200, 1201, 70001, 131073, 1800001 })
    {
        SCOPED_TRACE (length);
        juce::AudioBuffer<float> audio (2, length);

        for (int f = 0; f < length; ++f)
        {
            audio.setSample (0, f, 0.01f * (float) ((f * 7) % 13 + 1));
            audio.setSample (1, f, -0.02f * (float) ((f * 5) % 11));
        }

        const auto m = measureFile (writeWav (temp.file ("w" + juce::String (length) + ".wav"), audio, 44100.0, 32));
        ASSERT_EQ (m.outcome, MeasureOutcome::complete);

        std::vector<double> sums (AnalysisResult::wavePoints, 0.0);
        std::vector<int> counts (AnalysisResult::wavePoints, 0);

        for (juce::int64 f = 0; f < length; ++f)
        {
            const double l = audio.getSample (0, (int) f), r = audio.getSample (1, (int) f);
            const auto point = (size_t) (f * 1200 / length);
            sums[point] += (l * l + r * r) * 0.5;
            ++counts[point];
        }

        int empty = 0;

        for (size_t p = 0; p < sums.size(); ++p)
        {
            const auto expected = counts[p] > 0 ? std::sqrt (sums[p] / counts[p]) : 0.0;
            ASSERT_NEAR (m.result.waveform[p], expected, 1.0e-6) << "point " << p;
            empty += counts[p] == 0 ? 1 : 0;
        }

        EXPECT_EQ (empty, std::max (0, 1200 - length));
    }
}

TEST (MeasurementPass, FaultySamplesAreCleanedBeforeMeasuring)
{
    TempFolder temp;
    auto audio = makeMusic (2, 44100.0, 6.0);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 9.0f, -1.0e30f };

    for (int i = 0; i < audio.getNumSamples(); i += 997)
        audio.setSample (i % 2, i, bad[(i / 997) % 5]);

    const auto m = measureFile (writeWav (temp.file ("faulty.wav"), audio, 44100.0, 32));
    ASSERT_EQ (m.outcome, MeasureOutcome::complete);

    // The loudest sample left is a clamped one at 4.
    EXPECT_FLOAT_EQ (m.result.peak, 20.0f * std::log10 (4.0f));
    EXPECT_TRUE (std::isfinite (m.result.lufs));
    EXPECT_GT (m.result.lufs, -30.0f);
    EXPECT_LT (m.result.lufs, 10.0f);

    for (auto point : m.result.waveform)
    {
        ASSERT_TRUE (std::isfinite (point));
        ASSERT_LE (point, 4.0f);
        ASSERT_GT (point, 0.0f);
    }
}

TEST (MeasurementPass, EachFaultySampleIsCleanedOnItsOwn)
{
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Fault
    {
        float sample, cleaned;
    };

    const Fault faults[] = { { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { inf, 0.0f }, { -inf, 0.0f }, { 9.0f, 4.0f }, { -1.0e30f, -4.0f }, { 4.0f, 4.0f }, { -3.5f, -3.5f }, { 0.5f, 0.5f } };
    constexpr int numFaults = (int) std::size (faults);
    TempFolder temp;

    // One frame a point, and four frames a point, where frames are taken four at a time.
    for (int framesPerPoint : { 1, 4 })
    {
        SCOPED_TRACE (framesPerPoint);
        const int length = AnalysisResult::wavePoints * framesPerPoint;
        juce::AudioBuffer<float> audio (2, length);
        audio.clear();

        // Point p has one faulty sample, on the left or the right and at any place in its frames.
        for (int p = 0; p < AnalysisResult::wavePoints; ++p)
            audio.setSample ((p / numFaults) % 2, p * framesPerPoint + (p / 2) % framesPerPoint, faults[p % numFaults].sample);

        const auto m = measureFile (writeWav (temp.file ("faults" + juce::String (framesPerPoint) + ".wav"), audio, 44100.0, 32));
        ASSERT_EQ (m.outcome, MeasureOutcome::complete);
        EXPECT_FLOAT_EQ (m.result.peak, 20.0f * std::log10 (4.0f));

        for (int p = 0; p < AnalysisResult::wavePoints; ++p)
        {
            const double cleaned = faults[p % numFaults].cleaned;
            ASSERT_FLOAT_EQ (m.result.waveform[(size_t) p], (float) std::sqrt (cleaned * cleaned * 0.5 / framesPerPoint)) << "point " << p;
        }
    }

    // A peak below -100 dBFS reads as none.
    juce::AudioBuffer<float> faint (2, 4800);
    faint.clear();
    faint.setSample (0, 1000, 1.0e-6f);
    EXPECT_EQ (measureFile (writeWav (temp.file ("faint.wav"), faint, 44100.0, 32)).result.peak, -100.0f);
}

TEST (MeasurementPass, OneInvertedChannelStillHasTempoAndKey)
{
    TempFolder temp;
    // The same signal in both channels, once as it is and once with the right one turned over:
    // a plain sum of the second is silence.
    const auto source = makeMusic (1, 44100.0, 20.0);
    juce::AudioBuffer<float> music (2, source.getNumSamples());
    music.copyFrom (0, 0, source, 0, 0, source.getNumSamples());
    music.copyFrom (1, 0, source, 0, 0, source.getNumSamples());
    auto inverted = music;
    inverted.applyGain (1, 0, inverted.getNumSamples(), -1.0f);

    const auto plain = measureFile (writeWav (temp.file ("plain.wav"), music, 44100.0, 32));
    const auto turned = measureFile (writeWav (temp.file ("turned.wav"), inverted, 44100.0, 32));
    ASSERT_EQ (plain.outcome, MeasureOutcome::complete);
    ASSERT_EQ (turned.outcome, MeasureOutcome::complete);

    EXPECT_GT (plain.result.bpm, 0.0f);
    EXPECT_GE (plain.result.key, 0);
    EXPECT_EQ (turned.result.bpm, plain.result.bpm);
    EXPECT_EQ (turned.result.key, plain.result.key);

    // Loudness, peak and waveform are measured on the channels as they are: turning one over
    // changes the sign of its samples only.
    EXPECT_EQ (turned.result.lufs, plain.result.lufs);
    EXPECT_EQ (turned.result.peak, plain.result.peak);
    EXPECT_EQ (turned.result.waveform, plain.result.waveform);
}

//==============================================================================
// A reader of no frames, which the reader factory never hands out but a pass must survive.
class EmptyReader : public juce::AudioFormatReader
{
public:
    EmptyReader()
        : juce::AudioFormatReader (nullptr, "Empty")
    {
        sampleRate = 44100.0;
        numChannels = 2;
        bitsPerSample = 16;
        lengthInSamples = 0;
    }

    bool readSamples (int* const*, int, int, juce::int64, int) override
    {
        ++reads;
        return false;
    }

    int reads = 0;
};

TEST (MeasurementPass, EmptyAndUnreadableFiles)
{
    TestHost host;
    EmptyReader empty;
    auto track = std::make_shared<int> (0);
    AnalysisResult result;
    EXPECT_EQ (ovrinplayer::measure (host, empty, track, result), MeasureOutcome::complete);
    EXPECT_EQ (empty.reads, 0);
    EXPECT_EQ (result.waveform, std::vector<float> (AnalysisResult::wavePoints, 0.0f));
    EXPECT_EQ (result.lufs, -100.0f);
    EXPECT_EQ (result.peak, -100.0f);
    EXPECT_EQ (result.bpm, 0.0f);
    EXPECT_EQ (result.key, -1);
    EXPECT_EQ (result.seconds, 0.0);

    // Digital silence is measured, and has neither loudness nor peak.
    TempFolder temp;
    juce::AudioBuffer<float> silence (2, 100000);
    silence.clear();
    const auto quiet = measureFile (writeWav (temp.file ("silence.wav"), silence, 44100.0));
    EXPECT_EQ (quiet.outcome, MeasureOutcome::complete);
    EXPECT_EQ (quiet.result.lufs, -100.0f);
    EXPECT_EQ (quiet.result.peak, -100.0f);
    EXPECT_EQ (quiet.result.waveform, std::vector<float> (AnalysisResult::wavePoints, 0.0f));

    // A file of no frames, a text file and a missing one give no reader at all.
    auto noFrames = temp.write ("empty.wav", pcmWave (2, 44100, 0));
    auto text = temp.file ("notes.wav");
    text.replaceWithText ("not audio");

    for (auto& file : { noFrames, text, temp.file ("missing.flac") })
        EXPECT_EQ (measureFile (file).outcome, MeasureOutcome::failed) << file.getFileName();
}

// Forwards to a real reader and fails every read that reaches past a frame.
class FailingReader : public juce::AudioFormatReader
{
public:
    FailingReader (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 failAt)
        : juce::AudioFormatReader (nullptr, r->getFormatName())
        , source (std::move (r))
        , failFrom (failAt)
    {
        sampleRate = source->sampleRate;
        numChannels = source->numChannels;
        bitsPerSample = source->bitsPerSample;
        usesFloatingPointData = source->usesFloatingPointData;
        lengthInSamples = source->lengthInSamples;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int n) override
    {
        if (start + n > failFrom)
            return false;

        return source->readSamples (dest, numDest, offset, start, n);
    }

    std::unique_ptr<juce::AudioFormatReader> source;
    juce::int64 failFrom;
};

TEST (MeasurementPass, ReadFailures)
{
    const auto file = MaterialCache::get().music (2, 44100.0, 6.0);
    const auto whole = measureFile (file);
    ASSERT_EQ (whole.outcome, MeasureOutcome::complete);

    struct Case
    {
        juce::int64 failFrom;
        MeasureOutcome outcome;
    };

    // A failure in the first block leaves nothing to show; a later one keeps the blocks before it.
    for (auto c : { Case { 100, MeasureOutcome::failed }, Case { 65536, MeasureOutcome::partial }, Case { 131072 + 5, MeasureOutcome::partial } })
    {
        SCOPED_TRACE (c.failFrom);
        FailingReader reader (ovrinplayer::openAudioReader (formats(), file, true), c.failFrom);
        TestHost host;
        auto track = std::make_shared<int> (0);
        AnalysisResult result;
        ASSERT_EQ (ovrinplayer::measure (host, reader, track, result), c.outcome);

        if (c.outcome != MeasureOutcome::partial)
            continue;

        // The blocks read are measured as in a whole pass, the rest of the overview is 0.
        const auto length = reader.lengthInSamples;
        const auto framesRead = c.failFrom / 65536 * 65536;
        const auto lastPointRead = (size_t) ((framesRead - 1) * 1200 / length);

        for (size_t p = 0; p < result.waveform.size(); ++p)
        {
            if (p < lastPointRead)
            {
                ASSERT_EQ (result.waveform[p], whole.result.waveform[p]) << p;
            }
            else if (p > lastPointRead)
            {
                ASSERT_EQ (result.waveform[p], 0.0f) << p;
            }
        }

        EXPECT_LE (result.peak, whole.result.peak);
        EXPECT_GT (result.peak, -20.0f);
        EXPECT_GT (result.lufs, -70.0f);
        EXPECT_DOUBLE_EQ (result.seconds, whole.result.seconds);
    }
}

//==============================================================================
TEST (MeasurementPass, GivesWayToAnotherCurrentTrackBetweenBlocks)
{
    const auto file = MaterialCache::get().music (2, 44100.0, 10.0); // seven blocks
    const auto whole = measureFile (file);
    ASSERT_EQ (whole.outcome, MeasureOutcome::complete);

    auto track = std::make_shared<int> (1);
    auto other = std::make_shared<int> (2);

    struct Case
    {
        const char* name;
        std::function<void (TestHost&)> act; // done before the fourth block
        MeasureOutcome outcome;
    };

    const Case cases[] = {
        { "another track made current", [&] (TestHost& h) { h.current = other; h.pending = true; }, MeasureOutcome::preempted },
        { "the same track made current again", [&] (TestHost& h) { h.current = track; h.pending = true; }, MeasureOutcome::complete },
        { "another track current, nothing pending", [&] (TestHost& h) { h.current = other; }, MeasureOutcome::complete },
        { "the thread asked to exit", [] (TestHost& h) { h.exit = true; }, MeasureOutcome::failed },
        { "exit while the same track is current", [&] (TestHost& h) { h.current = track; h.pending = true; h.exit = true; }, MeasureOutcome::failed },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestHost host;
        host.beforeBlock = [&] (int block) {
            if (block == 3)
                c.act (host);
        };

        AnalysisResult result;
        const auto outcome = ovrinplayer::measure (host, file, track, result);
        EXPECT_EQ (outcome, c.outcome) << nameOf (outcome);

        if (outcome == MeasureOutcome::complete)
        {
            EXPECT_EQ (host.blocks, 7);
            EXPECT_EQ (result.waveform, whole.result.waveform);
            EXPECT_EQ (result.lufs, whole.result.lufs);
        }
        else
        {
            EXPECT_EQ (host.blocks, 4) << "the pass went on past the block where it should have stopped";
        }
    }

    // Asked to exit while another track is made current: the exit comes first.
    {
        TestHost leaving;
        leaving.current = other;
        leaving.pending = true;
        leaving.exit = true;
        AnalysisResult result;
        EXPECT_EQ (ovrinplayer::measure (leaving, file, track, result), MeasureOutcome::failed);
    }

    // The track removed from the playlist during the pass.
    TestHost host;
    auto doomed = std::make_shared<int> (3);
    host.beforeBlock = [&] (int block) {
        if (block == 2)
            doomed.reset();
    };

    AnalysisResult result;
    EXPECT_EQ (ovrinplayer::measure (host, file, std::weak_ptr<int> (doomed), result), MeasureOutcome::failed);
    EXPECT_EQ (host.blocks, 3);
}

TEST (MeasurementPass, AllocatesNothingBetweenBlocks)
{
    if (AllocationCounter::seesLibraryAllocations)
        GTEST_SKIP() << "the detector's FFT library frees a scratch buffer of its own in every transform, which is counted here";

    {
        AllocationCounter counter;
        std::vector<int> probe (100);
        probe.clear();
        probe.shrink_to_fit();
        ASSERT_EQ (counter.allocations(), 1u) << "the counting operator new is not in place";
    }

    // One, two and six channels, read by the framework's WAV reader, which reads in place.
    TempFolder temp;
    const auto mono = MaterialCache::get().music (1, 44100.0, 12.0);
    const auto stereo = MaterialCache::get().music (2, 44100.0, 12.0);
    const auto surround = writeWav (temp.file ("six.wav"), makeMusic (6, 48000.0, 12.0), 48000.0, 24);

    for (auto& file : { mono, stereo, surround })
    {
        SCOPED_TRACE (file.getFileName());
        TestHost host;
        std::optional<AllocationCounter> counter;
        std::vector<std::size_t> allocations, frees;
        allocations.reserve (64);
        frees.reserve (64);

        // From the check before the first block to the check before the last one: every block but
        // the last is read, folded, measured and fed to the meter and the detector in between.
        host.beforeBlock = [&] (int) {
            if (! counter)
                counter.emplace();

            allocations.push_back (counter->allocations());
            frees.push_back (counter->frees());
        };

        const auto m = measureFile (file, host);
        ASSERT_EQ (m.outcome, MeasureOutcome::complete);
        ASSERT_GE (host.blocks, 8);
        EXPECT_EQ (allocations.back(), 0u);
        EXPECT_EQ (frees.back(), 0u);
    }
}
} // namespace
