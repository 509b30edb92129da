/*
 * Encodes small synthetic WAV files with the opusenc tool and checks what OpusAudioFormat makes of
 * them: channels, exact length, random access, silence past the end and who deletes the input
 * stream. Expected values come from the known source, from a second reader that goes straight
 * through the file, or from opusfile decoding the same file directly. The WAV helpers write a file
 * when it is not there yet and reuse it afterwards, so a file's name has to change whenever its
 * content would.
 */
#include "decoding/OpusAudioFormat.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>
#include <opusfile.h>

namespace
{
using namespace ovrintest;
using ovrinplayer::OpusAudioFormat;

MaterialCache& cache() { return MaterialCache::get(); }

juce::File opusOf (const juce::File& wav, const juce::String& name, const juce::StringArray& extra = {})
{
    juce::StringArray command { "opusenc", "--quiet" };
    command.addArray (extra);
    command.add ("$in");
    command.add ("$out");
    return cache().encode (name, wav, command);
}

std::unique_ptr<juce::AudioFormatReader> openOpus (const juce::File& file)
{
    OpusAudioFormat format;
    // release() gives up the stream, so from here the format or its reader must delete it; the
    // true covers the case where opening fails. The format object dies on return, so a reader may
    // not depend on it.
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
}

// A WAV of a length that no whole number of 48 kHz samples matches.
juce::File oddLengthWav (double rate, int frames)
{
    auto file = cache().file ("odd-" + juce::String ((int) rate) + "-" + juce::String (frames) + ".wav");

    if (! file.existsAsFile())
    {
        // Asks for ten frames too many, so that turning seconds back into frames cannot come out
        // short; setSize then cuts to the exact count, and its true keeps the samples already
        // made.
        auto music = makeMusic (2, rate, (frames + 10) / rate);
        music.setSize (2, frames, true);
        writeWav (file, music, rate, 16);
    }

    return file;
}

// Tones on the six channels of a WAV, in the WAV order L, R, C, LFE, Ls, Rs.
constexpr double waveOrderTones[] = { 500.0, 700.0, 900.0, 50.0, 1100.0, 1300.0 };

juce::File surroundOpus()
{
    auto wav = cache().file ("surround.wav");

    if (! wav.existsAsFile())
    {
        constexpr double rate = 48000.0;
        juce::AudioBuffer<float> audio (6, (int) rate);

        // A different frequency per channel lets the order test recognise a channel by its tone
        // alone. The LFE gets 50 Hz because that channel carries low frequencies only.
        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * waveOrderTones[ch] * i / rate)));

        writeWav (wav, audio, rate, 16);
    }

    return opusOf (wav, "surround.opus", { "--bitrate", "320" });
}

// A stream that records its own deletion.
struct WatchedStream : public juce::MemoryInputStream
{
    // The true makes the base class copy the bytes, so the stream does not depend on the caller's
    // buffer. The flag must outlive the stream, and as it is set but not cleared here, each stream
    // needs a fresh one.
    WatchedStream (const Bytes& bytes, bool& deletedFlag)
        : juce::MemoryInputStream (bytes.data(), bytes.size(), true)
        , deleted (deletedFlag)
    {
    }

    ~WatchedStream() override { deleted = true; }

    bool& deleted;
};

TEST (OpusAudioFormat, DescribesItself)
{
    OpusAudioFormat format;
    EXPECT_EQ (format.getFormatName(), "Opus file");
    EXPECT_TRUE (format.getFileExtensions().contains (".opus"));
    EXPECT_EQ (format.getPossibleSampleRates(), juce::Array<int> { 48000 });
    EXPECT_EQ (format.createWriterFor (nullptr, 48000.0, 2, 32, {}, 0), nullptr);
}

TEST (OpusAudioFormat, MonoAndSurroundFilesReportTheirChannels)
{
    auto mono = openOpus (opusOf (cache().music (1, 48000.0, 1.0), "mono.opus"));
    ASSERT_NE (mono, nullptr);
    EXPECT_EQ (mono->getFormatName(), "Opus file");
    EXPECT_EQ (mono->numChannels, 1u);
    EXPECT_EQ (mono->sampleRate, 48000.0);
    EXPECT_EQ (mono->lengthInSamples, 48000);

    auto surround = openOpus (surroundOpus());
    ASSERT_NE (surround, nullptr);
    EXPECT_EQ (surround->numChannels, 6u);
    EXPECT_EQ (surround->sampleRate, 48000.0);
    EXPECT_EQ (surround->lengthInSamples, 48000);
}

TEST (OpusAudioFormat, SurroundChannelsComeInTheVorbisOrder)
{
    auto reader = openOpus (surroundOpus());
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 6u);

    // L, C, R, Ls, Rs, LFE as indexes into the WAV order.
    constexpr int vorbisOrder[] = { 0, 2, 1, 4, 5, 3 };
    // Half a second, starting 0.2 s in and so away from both ends. It holds whole cycles of each
    // tone, 25 at 50 Hz and 650 at 1300 Hz, which keeps the tones apart when measured.
    auto audio = readAudio (*reader, 9600, 24000);

    for (int ch = 0; ch < 6; ++ch)
    {
        SCOPED_TRACE (ch);
        auto* samples = audio.getReadPointer (ch);
        // Output channel 1 has index 2, the WAV's centre, so 900 Hz is expected there; output 5
        // has index 3, the LFE, so 50 Hz.
        auto expected = waveOrderTones[vorbisOrder[ch]];
        auto wanted = tonePower (samples, audio.getNumSamples(), expected, 48000.0);
        EXPECT_GT (wanted, 0.005) << "no " << expected << " Hz tone";

        for (auto other : waveOrderTones)
        {
            if (other == expected)
                continue;

            EXPECT_GT (wanted, 100.0 * tonePower (samples, audio.getNumSamples(), other, 48000.0)) << other << " Hz leaks in";
        }
    }
}

TEST (OpusAudioFormat, LengthIsTheSourceLengthAt48kHz)
{
    // opusenc removes its pre-skip through the header and the end through the last granule.
    for (auto frames : { 48000, 50001, 12345 })
    {
        SCOPED_TRACE (frames);
        auto reader = openOpus (opusOf (oddLengthWav (48000.0, frames), "len48-" + juce::String (frames) + ".opus"));
        ASSERT_NE (reader, nullptr);
        // Exact, because nothing is resampled. 12345 is no multiple of the usual 960-sample
        // packet, so a reader that counted whole packets would report at least 12480.
        EXPECT_EQ (reader->lengthInSamples, frames);
    }

    for (auto frames : { 44100, 44201, 33333 })
    {
        SCOPED_TRACE (frames);
        auto reader = openOpus (opusOf (oddLengthWav (44100.0, frames), "len44-" + juce::String (frames) + ".opus"));
        ASSERT_NE (reader, nullptr);
        // opusenc resamples 44.1 kHz input, so the end may fall a few samples off: 44201 frames
        // become 48109.93, rounded to 48110, give or take 3.
        EXPECT_NEAR ((double) reader->lengthInSamples, std::round (frames * 48000.0 / 44100.0), 3.0);
    }
}

TEST (OpusAudioFormat, ReadsAnywhereAsASequentialReadDoes)
{
    for (auto& file : { opusOf (oddLengthWav (48000.0, 96000), "seek.opus"), surroundOpus() })
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        auto sequential = openOpus (file);
        ASSERT_NE (sequential, nullptr);
        auto length = (int) sequential->lengthInSamples;
        auto channels = (int) sequential->numChannels;

        // In small pieces, as a player reads.
        juce::AudioBuffer<float> all (channels, length + 4096);

        // The buffer runs 4096 samples past the file's end, so the last pieces are partly or
        // wholly beyond it. The same start serves as buffer and file position, which lets later
        // blocks be compared index by index.
        for (int start = 0; start < all.getNumSamples(); start += 512)
            sequential->read (&all, start, juce::jmin (512, all.getNumSamples() - start), start, true, true);

        // Without this, a reader that gave nothing but silence would agree with itself and pass.
        EXPECT_GT (all.getRMSLevel (0, 0, length), 0.05f);

        // Jumps forward and back, short skips, tiny reads, one Opus packet apart.
        auto reader = openOpus (file);
        ASSERT_NE (reader, nullptr);
        juce::Random random (7);
        // Order matters, since one reader serves all blocks: { 30000, 5000 } ends at 35000, the
        // next block skips 100 samples and ends at 35400, and the one after skips 960.
        std::vector<std::pair<int, int>> blocks { { 40000, 3000 }, { 10, 100 }, { 5759, 2 }, { 0, 960 }, { length - 1000, 1000 }, { 30000, 5000 }, { 35100, 300 }, { 36360, 960 } };

        for (int i = 0; i < 20; ++i)
            blocks.push_back ({ random.nextInt (length), 1 + random.nextInt (6000) });

        for (auto [start, count] : blocks)
        {
            // A random block may overrun the file: in 48000 samples, start 47500 with 6000 asked
            // is cut to 500. start is below length, so at least one sample is left.
            count = juce::jmin (count, length - start);
            auto block = readAudio (*reader, start, count);
            float worst = 0.0f;

            for (int ch = 0; ch < channels; ++ch)
                for (int j = 0; j < count; ++j)
                    worst = juce::jmax (worst, std::abs (block.getSample (ch, j) - all.getSample (ch, start + j)));

            EXPECT_LE (worst, 1.0e-6f) << "block at " << start << " of " << count;
        }
    }
}

TEST (OpusAudioFormat, ReadsPastTheEndAsSilence)
{
    auto reader = openOpus (opusOf (oddLengthWav (48000.0, 50001), "len48-50001.opus"));
    ASSERT_NE (reader, nullptr);
    auto length = reader->lengthInSamples;

    // Straddling the end, starting at it, and far beyond it.
    auto straddle = readAudio (*reader, length - 1000, 3000);
    // For 50001 samples the block starts at 49001, so its first 1000 samples are sound and the
    // next 2000 must be exact zeros.
    EXPECT_GT (straddle.getMagnitude (0, 1000), 0.01f);
    EXPECT_EQ (straddle.getMagnitude (1000, 2000), 0.0f);

    for (auto start : { length, length + 1, length + 500000 })
        EXPECT_EQ (readAudio (*reader, start, 2000).getMagnitude (0, 2000), 0.0f) << "from " << start;

    // And it still reads the start afterwards.
    EXPECT_GT (readAudio (*reader, 0, 4800).getMagnitude (0, 4800), 0.01f);
}

TEST (OpusAudioFormat, RefusesOtherStreamsAndLeavesThemToTheCaller)
{
    auto vorbis = cache().encode ("vorbis-1s.ogg", cache().music (2, 44100.0, 1.0), { "oggenc", "-Q", "-o", "$out", "$in" });
    auto vorbisBytes = readBytes (vorbis);
    ASSERT_FALSE (vorbisBytes.empty());

    Bytes junk (20000);
    juce::Random random (3);

    for (auto& b : junk)
        b = (juce::uint8) random.nextInt (256);

    // Ogg pages that hold no Opus header, and nothing at all.
    ByteWriter oggJunk;
    // The first four bytes are those of a real Ogg page, so a look at them alone is not enough to
    // refuse this one.
    oggJunk.text ("OggS").zeros (60).raw (junk);

    for (auto* bytes : { &vorbisBytes, &junk, &oggJunk.bytes, static_cast<Bytes*> (nullptr) })
    {
        Bytes empty;
        auto& content = bytes != nullptr ? *bytes : empty;
        SCOPED_TRACE (content.size());
        OpusAudioFormat format;

        auto deleted = false;
        auto* kept = new WatchedStream (content, deleted);
        EXPECT_EQ (format.createReaderFor (kept, false), nullptr);
        // Fatal on failure, because the lines below go on using the stream.
        ASSERT_FALSE (deleted);

        // Still whole and usable: another reader can start from the top.
        kept->setPosition (0);
        Bytes again (content.size());
        EXPECT_EQ (kept->read (again.data(), (int) again.size()), (int) content.size());
        EXPECT_EQ (again, content);
        // Takes the refused stream, which the format had to leave alone. Declared after the flag,
        // so the stream is destroyed first and its destructor still finds the flag.
        std::unique_ptr<WatchedStream> owner (kept);

        auto deletedToo = false;
        EXPECT_EQ (format.createReaderFor (new WatchedStream (content, deletedToo), true), nullptr);
        EXPECT_TRUE (deletedToo);
    }

    // The Vorbis stream left untouched still opens as Vorbis.
    auto deleted = false;
    auto* stream = new WatchedStream (vorbisBytes, deleted);
    OpusAudioFormat opus;
    ASSERT_EQ (opus.createReaderFor (stream, false), nullptr);
    stream->setPosition (0);
    juce::OggVorbisAudioFormat ogg;
    std::unique_ptr<juce::AudioFormatReader> reader (ogg.createReaderFor (stream, true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 44100);
}

TEST (OpusAudioFormat, KeepsAndDeletesTheStreamOfAFileItOpens)
{
    auto bytes = readBytes (opusOf (cache().music (2, 48000.0, 1.0), "one.opus"));
    auto deleted = false;

    {
        OpusAudioFormat format;
        // The false matters only when opening fails. This one succeeds, so the stream belongs to
        // the reader and goes with it at the end of the scope, while the flag outside lives on.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new WatchedStream (bytes, deleted), false));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 48000);
        EXPECT_FALSE (deleted);
    }

    EXPECT_TRUE (deleted);
}
} // namespace

// One-stream files are decoded past the library's multistream layer: the samples must be the ones
// the library gives when it decodes by itself.
TEST (OpusAudioFormat, DecodesAsTheLibraryDoesByItself)
{
    for (auto& file : { opusOf (cache().music (1, 48000.0, 1.0), "mono.opus"), opusOf (oddLengthWav (48000.0, 96000), "seek.opus") })
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        auto reader = openOpus (file);
        ASSERT_NE (reader, nullptr);
        const auto channels = (int) reader->numChannels;
        const auto length = (int) reader->lengthInSamples;
        const auto ours = readAudio (*reader, 0, length);

        int error = 0;
        std::unique_ptr<OggOpusFile, decltype (&op_free)> plain (op_open_file (file.getFullPathName().toRawUTF8(), &error), &op_free);
        ASSERT_NE (plain, nullptr);
        std::vector<float> interleaved ((size_t) (5760 * channels));
        int done = 0;
        float worst = 0.0f;

        while (done < length)
        {
            // The size passed counts single floats, but the result counts samples per channel, so
            // done and got are both in frames. Zero is the end and a negative value an error;
            // stopping on either keeps a short file from looping for ever.
            const auto got = op_read_float (plain.get(), interleaved.data(), (int) interleaved.size(), nullptr);
            ASSERT_GT (got, 0);

            for (int i = 0; i < got && done + i < length; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    worst = std::max (worst, std::abs (ours.getSample (ch, done + i) - interleaved[(size_t) (i * channels + ch)]));

            done += got;
        }

        // Exact equality, unlike the seek test: both sides decode the file from its start, so no
        // state from a jump can differ.
        EXPECT_EQ (worst, 0.0f);
        EXPECT_GT (ours.getRMSLevel (0, 0, length), 0.05f);
    }
}
