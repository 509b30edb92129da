/*
 * Checks what a track stream hands to the audio callback: exact samples, positions, channel mixing
 * and its behaviour when data is late. Each test gives a stream a reader, mostly a scripted one,
 * and a running read-ahead thread, then calls read() as the callback would and compares the result
 * with values computed from the sample index. Decoding runs in the background, so tests that need
 * more than the primed data wait for it first; a read that comes too early can return false with
 * silence. The last test uses real encoded files instead, to compare channel orders.
 */
#include "EngineTestSupport.h"

#include "engine/TrackStream.h"
#include "support/TestMaterial.h"

#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace ovrinplayer;
using namespace ovrintest;

namespace
{
/** Distinct values that never repeat within a test, different on each channel. */
float distinct (int channel, juce::int64 i)
{
    // Channel 0 is sin (0.001 i) and channel 1 is sin (0.002 i + 0.3), so swapped channels or a
    // run shifted by one sample fail an exact comparison.
    return (float) std::sin (0.001 * (double) i * (channel + 1) + 0.3 * channel);
}

// Ties the thread to a scope, so that it is stopped even when a failed ASSERT returns early from
// the test. Declare it before the stream that uses it: the stream is then destroyed first, while
// the thread still exists.
struct ReadAheadThread
{
    ReadAheadThread() { thread.startThread(); }
    ~ReadAheadThread() { thread.stopThread (2000); }

    juce::TimeSliceThread thread { "read-ahead" };
};
} // namespace

// With equal rates the filter has two taps and interpolates linearly. At a whole source position
// their weights are 1 and 0, which is why the samples can be compared for equality rather than
// closeness.
TEST (TrackStream, EqualRatesReproduceTheSourceExactly)
{
    ReadAheadThread readAhead;
    auto reader = std::make_unique<ScriptedReader> (2, 44100.0, 200000, distinct);
    TrackStream stream (std::move (reader), readAhead.thread, 0.5, 44100.0);
    EXPECT_EQ (stream.getTaps(), 2);
    EXPECT_EQ (stream.getPosition(), 22050.0);

    // Runs on across the uneven block sizes, so a sample lost or repeated between two reads would
    // put the following comparisons out of step. The start is 0.5 s * 44100 = 22050.
    juce::int64 expected = 22050;
    std::vector<float> left (1024), right (1024);

    // Right after creation the primed data is there: no underrun.
    for (int n : { 1, 7, 1024, 333, 1000, 512 })
    {
        ASSERT_TRUE (stream.read (left.data(), right.data(), n));

        for (int i = 0; i < n; ++i, ++expected)
        {
            ASSERT_EQ (left[(size_t) i], distinct (0, expected)) << expected;
            ASSERT_EQ (right[(size_t) i], distinct (1, expected)) << expected;
        }
    }

    // A fractional seek lands on the nearest whole sample and plays on from there exactly.
    ASSERT_TRUE (waitUntil ([&] { return stream.isBufferedAhead (0.5); }, 5000));
    stream.seek (12345.4);
    EXPECT_EQ (stream.getPosition(), 12345.0);
    // There is no wait after the seek: the data at the new position has to be ready when seek()
    // returns.
    ASSERT_TRUE (stream.read (left.data(), right.data(), 100));

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (left[(size_t) i], distinct (0, 12345 + i));
}

TEST (TrackStream, StartPositionIsPrimedAndClamped)
{
    ReadAheadThread readAhead;

    {
        auto reader = std::make_unique<ScriptedReader> (1, 44100.0, 100000, distinct);
        auto control = reader->control;
        TrackStream stream (std::move (reader), readAhead.thread, 1.5, 44100.0);
        EXPECT_EQ (stream.getPosition(), 66150.0);

        // A decoder read covers the start, and its data is ready at once. (The read-ahead thread
        // may already have read from the file's beginning before the start was asked for.)
        const auto starts = control->starts();
        // The 64 samples from 66150 to 66213 must lie within one decoder block of 32768. A block
        // starting at 65536 qualifies, since it reaches up to 98303.
        EXPECT_TRUE (std::any_of (starts.begin(), starts.end(), [] (juce::int64 s) { return s <= 66150 && s + 32768 > 66150 + 63; }));

        float left[64], right[64];
        ASSERT_TRUE (stream.read (left, right, 64));

        for (int i = 0; i < 64; ++i)
        {
            EXPECT_EQ (left[i], distinct (0, 66150 + i));
            EXPECT_EQ (right[i], left[i]); // one channel goes to both sides
        }
    }

    struct Case
    {
        double seconds, position;
    };

    // The file lasts one second, 1000 samples at 1000 Hz. A start at 99 s therefore becomes 1000,
    // the end of the file, and a negative or NaN start becomes 0. Positions count source samples,
    // so the device rate of 48000 does not enter into them.
    for (const auto& c : { Case { 99.0, 1000.0 }, Case { -2.0, 0.0 }, Case { std::nan (""), 0.0 } })
    {
        auto reader = std::make_unique<ScriptedReader> (2, 1000.0, 1000, distinct);
        TrackStream stream (std::move (reader), readAhead.thread, c.seconds, 48000.0);
        EXPECT_EQ (stream.getPosition(), c.position) << c.seconds;
        EXPECT_EQ (stream.getTaps(), 80);
    }
}

TEST (TrackStream, NonFiniteSamplesBecomeSilenceAndPeaksAreLimited)
{
    ReadAheadThread readAhead;
    auto reader = std::make_unique<ScriptedReader> (2, 48000.0, 5000, [] (int c, juce::int64 i) {
        // The order of these checks settles the overlaps: 35 is NaN rather than infinite, and 77
        // is infinite rather than 10. The expected values below test the divisors in the same
        // order.
        if (i % 5 == 0)
            return std::numeric_limits<float>::quiet_NaN();
        if (i % 7 == 0)
            return c == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        if (i % 11 == 0)
            return c == 0 ? 10.0f : -10.0f;
        return 0.5f;
    });

    TrackStream stream (std::move (reader), readAhead.thread, 0.0, 48000.0);
    std::vector<float> left (1000), right (1000);
    ASSERT_TRUE (stream.read (left.data(), right.data(), 1000));

    for (int i = 0; i < 1000; ++i)
    {
        // Samples that are not finite become 0, while finite ones are limited to 4 in either
        // direction: index 11 goes in as 10 and -10 and comes out as 4 and -4. Ordinary samples of
        // 0.5 pass unchanged.
        const auto expected = i % 5 == 0 || i % 7 == 0 ? 0.0f : (i % 11 == 0 ? 4.0f : 0.5f);
        ASSERT_EQ (left[(size_t) i], expected) << i;
        ASSERT_EQ (right[(size_t) i], expected == 4.0f ? -4.0f : expected) << i;
    }
}

TEST (TrackStream, ManyChannelsAreMixedFromTheFirstEight)
{
    ReadAheadThread readAhead;
    // Each channel holds its own power of two, 1/1024 for channel 0 up to 512/1024 for channel 9,
    // so the sum reveals which channels went into it.
    auto reader = std::make_unique<ScriptedReader> (10, 48000.0, 5000, [] (int c, juce::int64) { return std::ldexp (1.0f, c) / 1024.0f; });
    TrackStream stream (std::move (reader), readAhead.thread, 0.0, 48000.0);
    std::vector<float> left (256), right (256);
    ASSERT_TRUE (stream.read (left.data(), right.data(), 256));

    // The gain is 1/sqrt (2), about -3 dB. Channel 2 (value 4) goes to both sides, channels 4 and
    // 6 to the left, 5 and 7 to the right. Channel 3 (value 8) and the last two (256 and 512) must
    // not appear, so left is about 60.4/1024.
    const auto g = 0.70710677f;
    const auto expectLeft = (1.0f + g * (4.0f + 16.0f + 64.0f)) / 1024.0f;
    const auto expectRight = (2.0f + g * (4.0f + 32.0f + 128.0f)) / 1024.0f;
    EXPECT_FLOAT_EQ (left[100], expectLeft);
    EXPECT_FLOAT_EQ (right[100], expectRight);
}

TEST (TrackStream, UnderrunGivesSilenceThenPlaysOnAfterEightSeconds)
{
    ReadAheadThread readAhead;
    auto reader = std::make_unique<ScriptedReader> (2, 48000.0, 48000 * 30, [] (int, juce::int64) { return 0.5f; });
    auto control = reader->control;
    control->closeGateAt (40000); // the decoder stalls past 40000, like a disk that hangs

    {
        TrackStream stream (std::move (reader), readAhead.thread, 0.0, 48000.0);
        std::vector<float> left (1024), right (1024);
        int good = 0;

        while (stream.read (left.data(), right.data(), 1024))
            ++good;

        // The first decoder block of 32768 samples passes the gate and the second hangs. That is
        // room for 32 chunks of 1024, but the last also needs the sample after its end, so about
        // 31 reads succeed.
        EXPECT_GT (good, 25);
        EXPECT_EQ (left[0], 0.0f);
        const auto stalledAt = stream.getPosition();
        EXPECT_LT (stalledAt, 32768.0);

        // Silence without moving, for eight seconds of device time (375 chunks of 1024)...
        int silent = 1;

        while (! stream.read (left.data(), right.data(), 1024))
        {
            EXPECT_EQ (stream.getPosition(), stalledAt);
            // Keeps a stream that never resumes from looping here forever.
            ASSERT_LT (++silent, 1000);
        }

        // The stream counts the time in samples requested, 8 * 48000 / 1024 = 375, so the test
        // need not wait eight real seconds. The read that ended the loop returned true and is not
        // counted, yet it has already moved the position by 1024.
        EXPECT_EQ (silent, 375);

        // ...then it plays on through the gap with zeros where data is missing.
        EXPECT_EQ (stream.getPosition(), stalledAt + 1024.0);

        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE (stream.read (left.data(), right.data(), 1024));

        EXPECT_EQ (stream.getPosition(), stalledAt + 11 * 1024.0);

        // Once the decoder delivers again, the music comes back.
        control->openGate();
        // Each poll is itself a read and moves the stream past the gap. Opening the gate also
        // releases the read-ahead thread from its endless wait, without which it could not finish.
        EXPECT_TRUE (waitUntil (
            [&] {
                stream.read (left.data(), right.data(), 1024);
                return left[512] == 0.5f;
            },
            2000));
    }
}

// At the lowest rates four seconds are less than one of the read-ahead reader's blocks of 32768
// samples; the stream still plays on across block after block, with no silence at the joins.
TEST (TrackStream, LowRatesPlayOnAcrossReadAheadBlocks)
{
    constexpr juce::int64 block = 32768;
    ReadAheadThread readAhead;

    for (double rate : { 4000.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        const auto length = 3 * block + 2000;
        // Holds the highest sample index computed so far, and starts at -1 so that index 0 counts
        // too. It is shared and atomic because the generator moves into the stream with its reader
        // and runs on the read-ahead thread while the test polls.
        auto generated = std::make_shared<std::atomic<juce::int64>> (-1);
        auto reader = std::make_unique<ScriptedReader> (2, rate, length, [generated] (int c, juce::int64 i) {
            if (i > generated->load())
                generated->store (i);

            return distinct (c, i);
        });

        TrackStream stream (std::move (reader), readAhead.thread, 0.0, rate);
        std::vector<float> left (1000), right (1000);

        // A read of 1000 needs 1001 samples, so the loop stops while they still fit: the length is
        // 100304 and the last read starts at 99000. That carries it across the joins at 32768,
        // 65536 and 98304.
        for (juce::int64 expected = 0; expected + 1001 < length; expected += 1000)
        {
            // The read-ahead thread decodes the samples this read needs (one past its end)...
            const auto needed = expected + 1000;
            ASSERT_TRUE (waitUntil ([&] { return generated->load() >= needed; }, 5000)) << "nothing buffered at " << needed;

            // ...and files them a moment later; a few silent reads meanwhile do not move the stream.
            ASSERT_TRUE (waitUntil ([&] { return stream.read (left.data(), right.data(), 1000); }, 2000)) << "read at " << expected;

            for (int i = 0; i < 1000; ++i)
            {
                ASSERT_EQ (left[(size_t) i], distinct (0, expected + i)) << expected + i;
                ASSERT_EQ (right[(size_t) i], distinct (1, expected + i)) << expected + i;
            }
        }
    }
}

TEST (TrackStream, VorbisAndOpusSurroundMixLikeTheSameWave)
{
    TempFolder folder;
    constexpr double rate = 48000.0;
    // One frequency per channel shows where each channel ends up in the mix. All are multiples of
    // 50 Hz, so each makes whole cycles in the half second measured (50 Hz makes 25) and the tones
    // stay separable.
    const double tones[6] = { 300, 500, 700, 50, 1100, 1300 }; // FL FR C LFE SL SR in WAVE order
    juce::AudioBuffer<float> audio (6, (int) rate * 2);

    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * tones[c] * i / rate));

    auto wav = writeWav (folder.file ("surround.wav"), audio, rate, 16);
    auto ogg = folder.file ("surround.ogg");
    ASSERT_TRUE (runEncoder ({ "oggenc", "-Q", "-q", "8", "-o", ogg.getFullPathName(), wav.getFullPathName() }));
    auto opus = folder.file ("surround.opus");
    ASSERT_TRUE (runEncoder ({ "opusenc", "--quiet", "--bitrate", "480", wav.getFullPathName(), opus.getFullPathName() }));

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    ReadAheadThread readAhead;

    // Plays half a second of the file and returns the level of the six tones in dB, first for the
    // left side, then for the right. It returns a value, so it cannot use ASSERT; a file that does
    // not open gives an empty result, which the size checks below catch.
    auto sidePowers = [&] (const juce::File& file, bool expectVorbisOrder) {
        auto reader = openAudioReader (formats, file, true);
        std::vector<std::array<double, 6>> result;

        if (reader == nullptr)
        {
            ADD_FAILURE() << file.getFileName();
            return result;
        }

        EXPECT_EQ (reader->numChannels, 6u);
        TrackStream stream (std::move (reader), readAhead.thread, 0.5, rate);
        EXPECT_EQ (stream.hasVorbisChannelOrder(), expectVorbisOrder);
        EXPECT_TRUE (waitUntil ([&] { return stream.isBufferedAhead (1.0); }, 5000));
        std::vector<float> left (24000), right (24000);

        for (int done = 0; done < 24000; done += 1000)
            EXPECT_TRUE (stream.read (left.data() + done, right.data() + done, 1000));

        for (const auto* side : { &left, &right })
        {
            std::array<double, 6> p {};

            // The small addend keeps the logarithm finite for a missing tone, which then reads
            // about -200 dB.
            for (int c = 0; c < 6; ++c)
                p[(size_t) c] = 10.0 * std::log10 (tonePower (side->data(), 24000, tones[c], rate) + 1e-20);

            result.push_back (p);
        }

        return result;
    };

    const auto fromWave = sidePowers (wav, false);
    ASSERT_EQ (fromWave.size(), 2u);

    // Opus decodes its channels in the Vorbis order too.
    for (const auto& [file, tolerance] : { std::pair { ogg, 0.5 }, std::pair { opus, 1.0 } })
    {
        SCOPED_TRACE (file.getFileName());
        // Vorbis stores FL C FR SL SR LFE. Mixed as if in WAVE order, the centre's 700 Hz would
        // sound on the right alone and the left surround's 1100 Hz would be dropped as the LFE, so
        // the comparisons below would fail.
        const auto fromCoded = sidePowers (file, true);
        ASSERT_EQ (fromCoded.size(), 2u);

        // Left: FL, C, SL; right: FR, C, SR; the LFE nowhere.
        const bool expected[2][6] = { { true, false, true, false, true, false }, { false, true, true, false, false, true } };

        for (int side = 0; side < 2; ++side)
            for (int c = 0; c < 6; ++c)
            {
                SCOPED_TRACE (testing::Message() << "side " << side << " tone " << tones[c]);

                if (expected[side][c])
                {
                    EXPECT_NEAR (fromCoded[(size_t) side][(size_t) c], fromWave[(size_t) side][(size_t) c], tolerance);
                }
                else
                {
                    // The centre, index 2, is the reference because it is present on both sides.
                    // The coded files get a looser limit, 40 dB below it instead of 60, since
                    // lossy coding adds noise of its own.
                    EXPECT_LT (fromWave[(size_t) side][(size_t) c], fromWave[(size_t) side][2] - 60.0);
                    EXPECT_LT (fromCoded[(size_t) side][(size_t) c], fromWave[(size_t) side][2] - 40.0);
                }
            }
    }
}
