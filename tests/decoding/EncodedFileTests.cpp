/*
 * Encodes generated music with command-line encoders and checks the readers that openAudioReader
 * returns: their format, rate, channels, length and samples. The files come from a shared cache,
 * so helpers that derive a file write it under a fixed name and several reuse it when it exists.
 * For MP3 the reference is one read from start to end, itself compared with the decoding library,
 * and reads at scattered positions must match it. FLAC lengths are checked against the encoder's
 * own tools, lossless formats against their source. Tables of cases drive the parameterised tests,
 * and later sections cover misleading file names and limits on channels and rates.
 */
#include "decoding/AudioFormatSet.h"
#include "decoding/LsfMp3Reader.h"
#include "decoding/MpegScan.h"
#include "decoding/OpenAudioReader.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>
#include <mpg123.h>

namespace
{
using namespace ovrintest;
using ovrinplayer::openAudioReader;

juce::AudioFormatManager& formats()
{
    // One manager serves the whole test program. The count guards the registration, so calling
    // this again does not add the formats a second time.
    static juce::AudioFormatManager manager;

    if (manager.getNumKnownFormats() == 0)
        ovrinplayer::registerAudioFormats (manager);

    return manager;
}

std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, bool exact = true)
{
    return openAudioReader (formats(), file, exact);
}

// The file as the decoding library gives it when it reads the file itself: gapless trimming off
// and float output, as the reader uses it; planar, at most maxSamples long.
juce::AudioBuffer<float> decodeWithLibrary (const juce::File& file, int maxSamples)
{
    juce::AudioBuffer<float> audio;
    int error = 0;
    std::unique_ptr<mpg123_handle, decltype (&mpg123_delete)> handle (mpg123_new (nullptr, &error), &mpg123_delete);

    // Setting MPG123_FLAGS replaces the whole set of flags, and that is what turns off the gapless
    // trimming the library has on by default. A failure up to the format check returns a buffer
    // with no channels.
    if (handle == nullptr || mpg123_param (handle.get(), MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0) != MPG123_OK
        || mpg123_open (handle.get(), file.getFullPathName().toRawUTF8()) != MPG123_OK)
        return audio;

    long rate = 0;
    int channels = 0, encoding = 0;

    if (mpg123_getformat (handle.get(), &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
        return audio;

    audio.setSize (channels, maxSamples);
    audio.clear();
    // A whole number of frames in the block keeps the interleaving aligned from one read to the
    // next.
    std::vector<float> block (4096 * (size_t) channels);
    int done = 0;

    for (;;)
    {
        size_t bytes = 0;
        auto result = mpg123_read (handle.get(), block.data(), block.size() * sizeof (float), &bytes);
        // Samples are taken before the result is looked at, since the call that reports the end
        // may still hand some over. For stereo 32768 bytes are 8192 floats, so 4096 frames, cut
        // down if fewer are wanted.
        auto frames = juce::jmin ((int) (bytes / sizeof (float)) / channels, maxSamples - done);

        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                audio.setSample (ch, done + i, block[(size_t) (i * channels + ch)]);

        done += frames;

        if ((result != MPG123_OK && result != MPG123_NEW_FORMAT) || done >= maxSamples)
            break;
    }

    // Shrinks to what was decoded and keeps the content, so a caller can tell a short decode from
    // a full one.
    audio.setSize (channels, done, true);
    return audio;
}

MaterialCache& cache() { return MaterialCache::get(); }
// Two seconds at 44100 Hz give the 88200 samples that the length checks further down expect.
juce::File stereo44k() { return cache().music (2, 44100.0, 2.0); }
juce::File stereo48k() { return cache().music (2, 48000.0, 2.0); }

// A file already in the cache under this name is returned as it is, without a look at the source.
// A name must therefore stand for one content throughout; withPrefix and truncated work the same
// way.
juce::File copyAs (const juce::File& source, const juce::String& name)
{
    auto copy = cache().file (name);

    if (! copy.existsAsFile())
        source.copyFileTo (copy);

    return copy;
}

// An ID3v2.3 tag with one title frame.
Bytes id3v2Tag()
{
    ByteWriter frame;
    // The frame size of 6 counts the encoding byte and the five letters, not the frame's own
    // 10-byte header.
    frame.id ("TIT2").u32be (6).u16be (0).u8 (0).text ("Title");

    ByteWriter tag;
    tag.text ("ID3").u8 (3).u8 (0).u8 (0);
    auto size = (juce::uint32) frame.bytes.size() + 100; // with padding
    // The tag size is written seven bits to a byte with the top bit clear, so that it cannot look
    // like an MPEG sync. Here it is 16 + 100 = 116, which fits in the last byte; a size of 200
    // would be written 0, 0, 1, 72.
    tag.u8 ((int) (size >> 21) & 0x7f).u8 ((int) (size >> 14) & 0x7f).u8 ((int) (size >> 7) & 0x7f).u8 ((int) size & 0x7f);
    tag.raw (frame.bytes).zeros (100);
    return tag.bytes;
}

juce::File withPrefix (const juce::File& source, const Bytes& prefix, const juce::String& name)
{
    auto f = cache().file (name);

    if (! f.existsAsFile())
    {
        ByteWriter w;
        w.raw (prefix).raw (readBytes (source));
        f.replaceWithData (w.bytes.data(), w.bytes.size());
    }

    return f;
}

juce::File truncated (const juce::File& source, double fraction, const juce::String& name)
{
    auto f = cache().file (name);

    if (! f.existsAsFile())
    {
        auto bytes = readBytes (source);
        bytes.resize ((size_t) ((double) bytes.size() * fraction));
        f.replaceWithData (bytes.data(), bytes.size());
    }

    return f;
}

double rms (const juce::AudioBuffer<float>& audio, int start, int numSamples)
{
    double sum = 0.0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < start + numSamples; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    // The sum runs over the channels together, so it is divided by samples times channels. The
    // lower bound of 1 makes an empty stretch give 0 instead of dividing by zero.
    return std::sqrt (sum / juce::jmax (1, numSamples * audio.getNumChannels()));
}

bool allZero (const juce::AudioBuffer<float>& audio)
{
    // A default range runs from 0 to 0, so a single sample other than zero in one channel is
    // enough to fail.
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        if (audio.findMinMax (ch, 0, audio.getNumSamples()) != juce::Range<float>())
            return false;

    return true;
}

// The stretch must lie inside the source buffer; nothing here clamps it.
juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& audio, int start, int numSamples)
{
    juce::AudioBuffer<float> part (audio.getNumChannels(), numSamples);

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        part.copyFrom (ch, 0, audio, ch, start, numSamples);

    return part;
}

// makeMusic changes note every half second; which one dominates a block of channel 0.
int dominantNote (const juce::AudioBuffer<float>& audio, double rate)
{
    // The first four entries follow the order in which the music plays them, so the result can be
    // compared with the number of the half second. Pure silence gives -1, because the power has to
    // exceed zero to count.
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 369.99, 293.66 };
    int best = -1;
    double bestPower = 0.0;

    for (int n = 0; n < 6; ++n)
    {
        auto power = tonePower (audio.getReadPointer (0), audio.getNumSamples(), notes[n], rate);

        if (power > bestPower)
        {
            bestPower = power;
            best = n;
        }
    }

    return best;
}

//==============================================================================
struct Mp3Case
{
    const char* name;
    int rate;
    juce::StringArray command;
    int layer;
    bool lsf;
    unsigned int channels = 2;
};

// GoogleTest finds this by argument type and prints the name on a failure instead of the bytes of
// the struct.
void PrintTo (const Mp3Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Mp3Case>& mp3Cases()
{
    static const std::vector<Mp3Case> cases {
        { "Mpeg1Cbr128", 44100, { "lame", "--quiet", "-b", "128", "$in", "$out" }, 3, false },
        { "Mpeg1VbrV2", 44100, { "lame", "--quiet", "-V", "2", "$in", "$out" }, 3, false },
        { "Mpeg1WithoutInfoFrame", 44100, { "lame", "--quiet", "-t", "$in", "$out" }, 3, false },
        { "Mpeg1Id3v2", 44100, { "lame", "--quiet", "--tt", "Title", "--ta", "Artist", "--add-id3v2", "$in", "$out" }, 3, false },
        { "Mpeg1Id3v1", 44100, { "lame", "--quiet", "--id3v1-only", "--tt", "x", "$in", "$out" }, 3, false },
        { "Mpeg1Cbr320", 44100, { "lame", "--quiet", "-b", "320", "$in", "$out" }, 3, false },
        { "Mpeg1Crc", 44100, { "lame", "--quiet", "-p", "-V", "4", "$in", "$out" }, 3, false },
        { "Mpeg1Mono", 44100, { "lame", "--quiet", "-m", "m", "-b", "64", "$in", "$out" }, 3, false, 1 },
        { "Mpeg1At32k32", 32000, { "lame", "--quiet", "--resample", "32", "-b", "32", "$in", "$out" }, 3, false },
        { "Mpeg2", 22050, { "lame", "--quiet", "--resample", "22.05", "-b", "64", "$in", "$out" }, 3, true },
        { "Mpeg2Vbr", 22050, { "lame", "--quiet", "--resample", "22.05", "-V", "4", "$in", "$out" }, 3, true },
        { "Mpeg2Id3v2", 22050, { "lame", "--quiet", "--resample", "22.05", "-b", "64", "--tt", "Title", "--add-id3v2", "$in", "$out" }, 3, true },
        { "Mpeg25At11025", 11025, { "lame", "--quiet", "--resample", "11.025", "-b", "32", "$in", "$out" }, 3, true },
        { "Mpeg25At8000", 8000, { "lame", "--quiet", "--resample", "8", "-b", "16", "$in", "$out" }, 3, true },
        { "Mpeg25Mono", 11025, { "lame", "--quiet", "--resample", "11.025", "-m", "m", "-V", "6", "$in", "$out" }, 3, true, 1 },
        { "Layer2", 44100, { "ffmpeg", "-v", "error", "-y", "-i", "$in", "-c:a", "mp2", "-f", "mp2", "$out" }, 2, false },
        { "Layer2Mpeg2", 22050, { "ffmpeg", "-v", "error", "-y", "-i", "$in", "-ar", "22050", "-c:a", "mp2", "-f", "mp2", "$out" }, 2, true },
    };

    return cases;
}

juce::File mp3File (const Mp3Case& c)
{
    // The case's name is also the file's name in the cache, so no two cases may share one.
    return cache().encode (juce::String (c.name) + ".mp3", stereo44k(), c.command);
}

const Mp3Case& mp3Case (const char* name)
{
    for (auto& c : mp3Cases())
        if (juce::String (c.name) == name)
            return c;

    // A misspelt name stops the test at once instead of quietly testing another case.
    throw std::runtime_error ("no such case");
}

class Mp3Length : public ::testing::TestWithParam<Mp3Case>
{
};

TEST_P (Mp3Length, ExactModeCountsAudioFramesAndQuickModeEstimatesThem)
{
    auto& c = GetParam();
    auto file = mp3File (c);
    // An independent count of the frames. The exact length must be this count times the frame
    // length, so 100 packets of 1152 samples would give 115200.
    auto packets = ffprobePacketCount (file);
    ASSERT_GT (packets, 0);

    auto exact = open (file, true);
    ASSERT_NE (exact, nullptr);
    EXPECT_EQ (exact->getFormatName(), "MP3 file");
    EXPECT_EQ (exact->sampleRate, c.rate);
    EXPECT_EQ (exact->numChannels, c.channels);

    // Layer 3 at the low rates goes through a reader of its own. Layer2Mpeg2 has lsf set but must
    // not get it, so both conditions are needed.
    auto wrapped = dynamic_cast<ovrinplayer::reader_detail::LsfMp3Reader*> (exact.get()) != nullptr;
    EXPECT_EQ (wrapped, c.layer == 3 && c.lsf);

    auto quick = open (file, false);
    ASSERT_NE (quick, nullptr);
    EXPECT_EQ (quick->getFormatName(), "MP3 file");

    EXPECT_EQ (exact->lengthInSamples, packets * (c.layer == 3 && c.lsf ? 576 : 1152));

    // Quickly, the count of the encoder's Info or Xing tag, else the file's size at the first frame's rate.
    EXPECT_NEAR ((double) quick->lengthInSamples, (double) exact->lengthInSamples, 0.01 * (double) exact->lengthInSamples);
}

INSTANTIATE_TEST_SUITE_P (EncodedFiles,
                          Mp3Length,
                          ::testing::ValuesIn (mp3Cases()),
                          [] (const ::testing::TestParamInfo<Mp3Case>& p) { return std::string (p.param.name); });

// The scan that also maps the frames counts exactly as the plain one, and what it notes down
// are frame headers, in one unbroken run for a file as an encoder writes it.
TEST (EncodedMp3, FrameMapAgreesWithTheCount)
{
    using namespace ovrinplayer::reader_detail;

    for (auto& c : mp3Cases())
    {
        SCOPED_TRACE (c.name);
        auto file = mp3File (c);
        auto bytes = readBytes (file);
        // The plain scan is the reference; the second call differs in the map it fills.
        auto plain = scanMpegFrames (file, c.rate, -1);
        MpegFrameMap map;
        auto mapped = scanMpegFrames (file, c.rate, -1, map);

        EXPECT_EQ (mapped.frames, plain.frames);
        EXPECT_EQ (mapped.layer, plain.layer);
        EXPECT_EQ (mapped.lsf, plain.lsf);
        EXPECT_EQ (mapped.vbrHeader, plain.vbrHeader);
        // One offset is kept for every interval of frames, rounded up so that a last, partly
        // filled interval has one too. With an interval of 4, 9 frames would give (9 + 3) / 4 = 3
        // offsets.
        ASSERT_EQ ((juce::int64) map.offsets.size(), (plain.frames + map.interval - 1) / map.interval);
        // A single run means that nothing breaks the chain from the first frame to the last. Tags
        // at either end lie outside it, so the run may end before the file does.
        ASSERT_EQ (map.runs.size(), 1u);
        EXPECT_EQ (map.runs[0].start, map.offsets[0]);
        EXPECT_LE (map.runs[0].end, (juce::int64) bytes.size());

        for (auto offset : map.offsets)
            EXPECT_TRUE (parseMpegHeader (bytes.data() + offset).isValid()) << "at " << offset;
    }
}

TEST (EncodedMp3, AudioPlaysInTimeAndIsSilentPastItsLength)
{
    for (auto* name : { "Mpeg1Cbr128", "Mpeg2", "Mpeg2Id3v2", "Mpeg25At11025" })
    {
        SCOPED_TRACE (name);
        auto reader = open (mp3File (mp3Case (name)));
        ASSERT_NE (reader, nullptr);
        auto rate = reader->sampleRate;
        auto length = reader->lengthInSamples;

        // Reads 4096 samples more than the file holds, to see what comes after the end. The notes
        // below are measured from 0.1 to 0.4 seconds into each half second, clear of the changes
        // on either side; at 44100 Hz the second one is 13230 samples from 26460.
        auto all = readAudio (*reader, 0, (int) length + 4096);
        EXPECT_GT (rms (all, 0, (int) rate), 0.05);

        // makeMusic plays a new note each half second: each must be where the source has it,
        // so the audio is neither twice as fast nor stretched.
        for (int half = 0; half < 4; ++half)
            EXPECT_EQ (dominantNote (slice (all, (int) ((half * 0.5 + 0.1) * rate), (int) (0.3 * rate)), rate), half) << "half second " << half;

        EXPECT_TRUE (allZero (slice (all, (int) length, 4096)));
    }
}

// A read anywhere gives what a read from the start gives there: after jumps forward and back,
// short skips, starts on a frame boundary, and at or past the end.
TEST (EncodedMp3, ReadsTheSameAudioAfterASeek)
{
    for (auto* name : { "Mpeg1Cbr128", "Mpeg1VbrV2", "Mpeg2", "Mpeg25At11025", "Layer2" })
    {
        SCOPED_TRACE (name);
        auto& c = mp3Case (name);
        auto file = mp3File (c);
        auto sequential = open (file);
        ASSERT_NE (sequential, nullptr);
        auto length = sequential->lengthInSamples;
        // The extra 8192 samples cover the reads that start at the end and 1000 past it, the
        // furthest of which stops at length + 3048.
        auto all = readAudio (*sequential, 0, (int) length + 8192);
        auto frame = c.layer == 3 && c.lsf ? 576 : 1152;
        constexpr int blockSize = 2048;

        auto at = [&] (double seconds) { return (juce::int64) (seconds * c.rate); };
        // The order matters, since each read starts from where the one before left the reader. At
        // 44100 Hz the read at 0.6 seconds ends at 26460 + 2048 = 28508 and the next begins 150
        // samples later, a skip short enough to decode through.
        const juce::int64 starts[] = { at (1.6), at (1.1), at (0.1), at (0.6), at (0.6) + blockSize + 150, 40 * frame, 20 * frame, length - 3 * frame, length, length + 1000 };

        auto reader = open (file);
        ASSERT_NE (reader, nullptr);

        for (auto start : starts)
        {
            auto block = readAudio (*reader, start, blockSize);
            double error = 0.0, level = 0.0;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    auto want = start + i < all.getNumSamples() ? all.getSample (ch, (int) start + i) : 0.0f;
                    error += juce::square (block.getSample (ch, i) - want);
                    level += juce::square (want);
                }

            // Past the end the reference is silence, so level is 0 and the ratio would have no
            // meaning; there the read must be zero exactly. Before the end a relative error of 1
            // percent is allowed.
            if (start >= length)
                EXPECT_EQ (error, 0.0) << "read from " << start << " past the end of " << length;
            else
                EXPECT_LT (std::sqrt (error / level), 0.01) << "read from " << start;
        }
    }
}

// The largest difference between a read and the same stretch of a sequential read of the
// whole file (silence past its end).
float differenceFromSequential (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& all, juce::int64 start)
{
    // Takes the peak over the channels, not a mean, so one wrong sample is enough to show.
    // Positions before 0 or beyond the reference count as silence. Callers that compare two
    // stretches cut to the same place pass a start of 0.
    float worst = 0.0f;

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            auto at = start + i;
            auto want = at >= 0 && at < all.getNumSamples() ? all.getSample (ch, (int) at) : 0.0f;
            worst = juce::jmax (worst, std::abs (block.getSample (ch, i) - want));
        }

    return worst;
}

struct Read
{
    juce::int64 start;
    int size;
};

// Jumps of every kind, in this order on one reader: frame boundaries (where the framework's own
// seek plays a frame twice), mid-frame, backwards, short and long skips ahead, the very start,
// across the end, at it and past it.
std::vector<Read> seekPattern (juce::int64 length, int frame)
{
    // The entries build on each other: the second read ends at 21 * frame, where the third starts,
    // and the fourth leaves a gap after it. In a short file the early entries may lie past the
    // end: two seconds at 8000 Hz are some 16000 samples, and 40 * 576 is 23040.
    std::vector<Read> reads {
        { 40 * frame, 2 * frame },
        { 20 * frame, frame },
        { 21 * frame, 700 },  // follows on
        { 24 * frame, 1000 }, // a short skip ahead
        { 8 * frame + 1, 3000 },
        { 0, 5000 },
        { 16 * frame - 1, 2 },
        { length / 2 + 333, 4096 },
        { length / 3, 1 },
        { 1, 1 },
        { length - 3 * frame - 5, 2 * frame },
        { length - 100, 4000 },
        { length, 1000 },
        { length + 1000, 500 },
        { 9 * frame, 4 * frame },
    };

    // Then reads of random sizes anywhere, the end included.
    juce::Random random (7);

    // The seed is fixed, so a failing read comes back on the next run. A size is between 1 and 3 *
    // frame, and a start may lie up to 2000 samples past the end.
    for (int i = 0; i < 40; ++i)
        reads.push_back ({ (juce::int64) (random.nextDouble() * (double) (length + 2000)), 1 + random.nextInt (3 * frame) });

    return reads;
}

class Mp3Seeking : public ::testing::TestWithParam<Mp3Case>
{
};

TEST_P (Mp3Seeking, EveryReadGivesExactlyWhatASequentialReadGives)
{
    // Two readers are open on the file: one is read once from start to end and becomes the
    // reference, the other makes the jumps. The differences must be exactly zero, so a seek has to
    // bring the decoder to the very state it has when it arrives there by playing.
    auto& c = GetParam();
    auto file = mp3File (c);
    auto sequential = open (file);
    ASSERT_NE (sequential, nullptr);
    auto length = sequential->lengthInSamples;
    auto frame = c.layer == 3 && c.lsf ? 576 : 1152;
    auto all = readAudio (*sequential, 0, (int) length);
    // Makes sure the reference holds music, since two silent buffers would agree as well.
    ASSERT_GT (rms (all, 0, (int) length), 0.02);

    // From the start the reader gives what the library gives reading the file on its own.
    EXPECT_EQ (differenceFromSequential (decodeWithLibrary (file, (int) length), all, 0), 0.0f);

    // A fresh reader, so that its first read is already a jump, to frame 40.
    auto reader = open (file);
    ASSERT_NE (reader, nullptr);

    for (auto& r : seekPattern (length, frame))
        EXPECT_EQ (differenceFromSequential (readAudio (*reader, r.start, r.size), all, r.start), 0.0f)
            << "read of " << r.size << " from " << r.start << " (frame " << r.start / frame << " + " << r.start % frame << ") of " << length;
}

INSTANTIATE_TEST_SUITE_P (EncodedFiles,
                          Mp3Seeking,
                          ::testing::ValuesIn (mp3Cases()),
                          [] (const ::testing::TestParamInfo<Mp3Case>& p) { return std::string (p.param.name); });

// The format decodes the stream it is given, a file or not, as the player's reader does; and a
// stream it cannot read stays with its caller when asked to.
TEST (EncodedMp3, FormatReadsTheStreamItIsGiven)
{
    auto file = mp3File (mp3Case ("Mpeg1VbrV2"));
    auto bytes = readBytes (file);
    auto exact = open (file);
    ASSERT_NE (exact, nullptr);
    const auto length = exact->lengthInSamples;
    const auto all = readAudio (*exact, 0, (int) length);

    auto* format = formats().findFormatForFileExtension ("mp3");
    ASSERT_NE (format, nullptr);
    EXPECT_EQ (format->getFormatName(), "MP3 file");

    // The reader takes over the stream object, but the stream reads from bytes without copying.
    // The vector is declared before the reader and so outlives it.
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, length); // from the encoder's Info tag

    // Starts in the middle, goes back to the beginning, runs over the end, and last begins 3
    // samples into a frame, at 8067.
    for (auto start : { length / 2, (juce::int64) 0, length - 100, (juce::int64) 7 * 1152 + 3 })
        EXPECT_EQ (differenceFromSequential (readAudio (*reader, start, 3000), all, start), 0.0f) << "read from " << start;

    Bytes noise (20000);
    juce::Random random (3);

    for (auto& b : noise)
        b = (juce::uint8) random.nextInt (256);

    // Two kinds of unreadable input: plain noise, and a real file cut to 3 bytes, one fewer than a
    // frame header has.
    for (auto* content : { &noise, &bytes })
    {
        juce::MemoryInputStream kept (content->data(), content == &bytes ? 3 : content->size(), false);
        // With false as the second argument a failed call must leave the stream alone. The stream
        // is a local variable here, so deleting it would be an error, and the move back to 0 shows
        // that it still works.
        EXPECT_EQ (format->createReaderFor (&kept, false), nullptr);
        EXPECT_TRUE (kept.setPosition (0)); // still the caller's, and whole
    }
}

// A stream cut out of a longer one, as a capture starts: its first frames borrow bytes from
// frames that are not there.
TEST (EncodedMp3, StreamCutFromALongerOneStartsSilentAndSeeksExactly)
{
    auto source = mp3File (mp3Case ("Mpeg1VbrV2"));
    auto bytes = readBytes (source);
    constexpr int cutFrames = 24; // audio frames, after the Info frame

    size_t offset = 0;

    // Runs 25 times for 24 audio frames, because the first header belongs to the Info frame. Each
    // frame's length leads to the next header, so the cut falls exactly on a frame.
    for (int i = 0; i <= cutFrames; ++i)
    {
        auto h = ovrinplayer::reader_detail::parseMpegHeader (bytes.data() + offset);
        ASSERT_TRUE (h.isValid());
        offset += (size_t) h.frameBytes;
    }

    auto cut = cache().file ("cut-stream.mp3");
    // Written anew on each run, without the check for an existing file that the helpers make.
    cut.replaceWithData (bytes.data() + offset, bytes.size() - offset);

    auto whole = open (source);
    auto reader = open (cut);
    ASSERT_NE (whole, nullptr);
    ASSERT_NE (reader, nullptr);
    auto length = reader->lengthInSamples;
    // The Info frame is not part of either length, so the difference is the 24 frames cut off, 24
    // * 1152 = 27648 samples.
    ASSERT_EQ (length, whole->lengthInSamples - cutFrames * 1152);

    // Silence where the borrowed bytes are missing, never made-up sound; then, once the frames
    // have filled in what they borrow, the very samples of the uncut stream.
    auto all = readAudio (*reader, 0, (int) length);
    EXPECT_EQ (all.getMagnitude (0, 1152), 0.0f);

    // Leaves the first 8 frames, 9216 samples, for the borrowed bytes and the decoder's overlap to
    // settle. Sample i of the cut stream is sample i + 27648 of the whole one, and from here on
    // the two must be identical.
    auto from = 8 * 1152;
    auto original = readAudio (*whole, cutFrames * 1152, (int) length);
    EXPECT_EQ (differenceFromSequential (slice (all, from, (int) length - from), slice (original, from, (int) length - from), 0), 0.0f);

    // The cut stream is its own reference here, including its silent start, so a seek must not
    // bring back or lose sound that playing from the start gives.
    for (auto& r : seekPattern (length, 1152))
        EXPECT_EQ (differenceFromSequential (readAudio (*reader, r.start, r.size), all, r.start), 0.0f) << "read of " << r.size << " from " << r.start;
}

// Two files joined end to end, the second with its own ID3v2 tag and Info frame in the middle of
// the whole: each run of frames decodes on its own, and reads agree across the join.
TEST (EncodedMp3, JoinedFilesReadTheSameAfterASeek)
{
    auto firstFile = mp3File (mp3Case ("Mpeg1Cbr128"));
    auto secondFile = mp3File (mp3Case ("Mpeg1Id3v2"));
    // The first file is passed as the prefix, so it comes in front and the second keeps its tag
    // and Info frame.
    auto joined = withPrefix (secondFile, readBytes (firstFile), "joined.mp3");

    auto reader = open (joined);
    auto first = open (firstFile);
    auto second = open (secondFile);
    ASSERT_NE (reader, nullptr);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // The last frame before the tag has no frame after it, so the count leaves it out; the
    // second file's Info frame counts as a silent frame.
    auto firstFrames = first->lengthInSamples / 1152 - 1;
    // If the first file has 78 frames, 77 of them count, then one for the Info frame, then the
    // frames of the second file as it counts them alone.
    ASSERT_EQ (reader->lengthInSamples, (firstFrames + 1) * 1152 + second->lengthInSamples);

    auto length = (int) reader->lengthInSamples;
    auto all = readAudio (*reader, 0, length);
    // The first sample of the second run. One silent frame follows for the Info frame, so the
    // second file's music begins at split + 1152.
    auto split = (int) firstFrames * 1152;
    EXPECT_EQ (differenceFromSequential (slice (all, 0, split), readAudio (*first, 0, split), 0), 0.0f);
    EXPECT_EQ (all.getMagnitude (split, 1152), 0.0f);

    // The second file's audio starts one frame into its run, where the synthesis filter stands
    // a step further on than when that file plays alone: the same sound to rounding.
    auto rest = length - split - 1152;
    EXPECT_LT (differenceFromSequential (slice (all, split + 1152, rest), readAudio (*second, 0, rest), 0), 1.0e-5f);

    for (auto& r : seekPattern (length, 1152))
        EXPECT_EQ (differenceFromSequential (readAudio (*reader, r.start, r.size), all, r.start), 0.0f) << "read of " << r.size << " from " << r.start;

    // A read of 3000 samples from split - 700 covers the end of the first run, the silent frame
    // and the start of the music. The other starts sit on either side of a boundary.
    for (auto start : { split - 700, split - 1, split, split + 1152, split + 1153 })
        EXPECT_EQ (differenceFromSequential (readAudio (*reader, start, 3000), all, start), 0.0f) << "read across the join from " << start;
}

// Stereo frames followed by mono ones of the same stream, and the other way round: one run of
// frames, which plays in the first frame's channels to the end.
TEST (EncodedMp3, ChannelModeChangingMidStreamPlaysOn)
{
    // The -t option leaves out the Info frame, so the audio frames of the two files follow one
    // another directly. Rate and bit rate are the same in both, which leaves the channel mode as
    // the difference.
    auto stereo = cache().encode ("channel-mode-stereo.mp3", stereo44k(), { "lame", "--quiet", "-t", "--resample", "44.1", "-b", "128", "$in", "$out" });
    auto mono = cache().encode ("channel-mode-mono.mp3", stereo44k(), { "lame", "--quiet", "-t", "--resample", "44.1", "-m", "m", "-b", "128", "$in", "$out" });

    for (auto monoFirst : { false, true })
    {
        SCOPED_TRACE (monoFirst ? "mono first" : "stereo first");
        auto joined = withPrefix (monoFirst ? stereo : mono, readBytes (monoFirst ? mono : stereo), monoFirst ? "channel-mode-mono-stereo.mp3" : "channel-mode-stereo-mono.mp3");
        auto first = open (monoFirst ? mono : stereo);
        auto reader = open (joined);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, monoFirst ? 1u : 2u);
        // The length must take in the second part too: at least a second more than the first file
        // has alone.
        ASSERT_GT (reader->lengthInSamples, first->lengthInSamples + 44100);

        auto all = readAudio (*reader, 0, (int) reader->lengthInSamples);
        // Steps 8 frames past the join before measuring, for the same reason as after a cut: the
        // first frames there may lean on bytes of the frames before them.
        auto second = (int) first->lengthInSamples + 8 * 1152;
        EXPECT_GT (rms (all, second, 44100), 0.05);

        auto at = (juce::int64) second + 5000;
        EXPECT_EQ (differenceFromSequential (readAudio (*reader, at, 3000), all, at), 0.0f);
    }
}

// A reader holds its file open from the start: a file removed while it plays still plays to
// the end, seeks included.
TEST (EncodedMp3, ReaderKeepsPlayingAFileRemovedAfterItOpened)
{
    auto source = mp3File (mp3Case ("Mpeg2"));
    auto doomed = cache().file ("doomed.mp3");
    // Copied afresh instead of through copyAs, because the test deletes the file.
    ASSERT_TRUE (source.copyFileTo (doomed));

    auto reader = open (doomed);
    auto original = open (source);
    ASSERT_NE (reader, nullptr);
    ASSERT_NE (original, nullptr);
    // Deleting comes after both readers are open. On systems that keep an open file's content
    // until it is closed, the name goes and the data stays readable.
    ASSERT_TRUE (doomed.deleteFile());

    for (auto start : { (juce::int64) 0, reader->lengthInSamples / 2, (juce::int64) 1000, reader->lengthInSamples - 500 })
    {
        auto got = readAudio (*reader, start, 2000);
        EXPECT_EQ (differenceFromSequential (got, readAudio (*original, start, 2000), 0), 0.0f) << "read from " << start;
        // Shows that there is sound, since a reader that had lost its file could answer with
        // silence. The last start leaves exactly 500 samples before the end, so the first 500 are
        // music in each read.
        EXPECT_GT (got.getMagnitude (0, 500), 0.0f) << "read from " << start;
    }
}

// A file damaged in its middle: frames whose side information is garbage, with their headers
// intact so that the scan still counts them. The decoder gives fewer samples than those frames
// hold; what it cannot give is silence, and reading and measuring the file go on to its end.
TEST (EncodedMp3, DamagedFramesGiveSilenceAndTheReadsSucceed)
{
    for (auto* name : { "Mpeg1Cbr128", "Mpeg2" })
    {
        SCOPED_TRACE (name);
        auto& c = mp3Case (name);
        auto intact = cache().encode (juce::String ("six-seconds-") + name + ".mp3", cache().music (2, 44100.0, 6.0), c.command);
        auto bytes = readBytes (intact);
        std::vector<size_t> frames;

        // Walks from header to header by the frame lengths. The loop needs 4 bytes for a header
        // and stops at the first thing that is not one, such as a tag at the end.
        for (size_t at = 0; at + 4 <= bytes.size();)
        {
            auto h = ovrinplayer::reader_detail::parseMpegHeader (bytes.data() + at);

            if (! h.isValid())
                break;

            frames.push_back (at);
            at += (size_t) h.frameBytes;
        }

        ASSERT_GT (frames.size(), 60u);
        const auto firstDamaged = frames.size() / 2;
        constexpr size_t damagedFrames = 3;

        // Overwrites bytes 4 to 39 of each frame and leaves its 4-byte header, so the frame keeps
        // its length and the chain holds. The side information follows the header, 32 bytes for
        // MPEG-1 stereo and 17 for MPEG-2, so it is covered in both files.
        for (auto f = firstDamaged; f < firstDamaged + damagedFrames; ++f)
            std::fill (bytes.begin() + (std::ptrdiff_t) frames[f] + 4, bytes.begin() + (std::ptrdiff_t) frames[f] + 40, (juce::uint8) 0xff);

        auto damaged = cache().file (juce::String ("damaged-") + name + ".mp3");
        damaged.replaceWithData (bytes.data(), bytes.size());

        auto reader = open (damaged);
        auto original = open (intact);
        ASSERT_NE (reader, nullptr);
        ASSERT_NE (original, nullptr);
        const auto length = reader->lengthInSamples;
        // The lengths agree because frames are counted by their headers, which are untouched.
        ASSERT_EQ (length, original->lengthInSamples);
        const auto rate = reader->sampleRate;
        const auto frame = c.lsf ? 576 : 1152;

        // The damage does what it should: the library decodes those frames as something else.
        {
            const auto from = (int) firstDamaged * frame, size = (int) damagedFrames * frame;
            auto plain = decodeWithLibrary (damaged, (int) length);
            ASSERT_GE (plain.getNumSamples(), from);
            // The library may return fewer samples than the file counts, so the slice is limited
            // to what is there. Without a visible difference here the checks below would prove
            // nothing.
            ASSERT_GT (differenceFromSequential (slice (plain, from, juce::jmin (size, plain.getNumSamples() - from)), readAudio (*original, from, size), 0), 0.01f);
        }

        // Block by block, as the read-ahead and the measurement read.
        juce::AudioBuffer<float> all (2, (int) length);

        // The last block is shorter than 32768 when the length is not a multiple of it. A read has
        // to report success even where the decoder has nothing to give.
        for (juce::int64 at = 0; at < length; at += 32768)
            EXPECT_TRUE (reader->read (&all, (int) at, (int) juce::jmin ((juce::int64) 32768, length - at), at, true, true)) << "read from " << at;

        // Before the damage the very samples of the intact file; around it silence or sound, never
        // anything louder; after it the music again; and the samples the decoder could not give
        // are silence at the end, a few frames long.
        const auto before = (int) (firstDamaged - 1) * frame;
        // The frame list starts with the Info frame, which is not part of the length, so header f
        // carries the audio from (f - 1) * frame. The comparison therefore ends exactly where the
        // first damaged frame begins.
        EXPECT_EQ (differenceFromSequential (slice (all, 0, before), readAudio (*original, 0, before), 0), 0.0f);
        EXPECT_LE (all.getMagnitude (0, (int) length), 1.5f);

        // Eight frames of grace after the damage, so that decoding can settle before the music is
        // expected back.
        const auto after = (int) (firstDamaged + damagedFrames + 8) * frame;
        EXPECT_GT (rms (all, after, (int) (0.2 * rate)), 0.02);

        auto silentEnd = 0;

        // Counts back from the end while both channels are exactly zero. The length is tested
        // first, which keeps the index from going below 0 if the whole file is silent.
        while (silentEnd < length && all.getSample (0, (int) length - 1 - silentEnd) == 0.0f && all.getSample (1, (int) length - 1 - silentEnd) == 0.0f)
            ++silentEnd;

        // A tenth of a second is about 3.8 frames in both files, 4410 / 1152 or 2205 / 576, so
        // there is room for the three damaged frames and little more.
        EXPECT_LT (silentEnd, (int) (0.1 * rate));

        // The measurement covers the whole file.
        juce::String output;
        // Runs the built analyser on the damaged file; it must exit with 0 and call its result
        // complete.
        ASSERT_EQ (runProgramStdOut ({ OVRIN_BIN_DIR "/ovrin-analyse", damaged.getFullPathName() }, &output), 0);
        EXPECT_EQ (juce::JSON::parse (output)["outcome"].toString(), "complete") << output;
    }
}

//==============================================================================
// FLAC: STREAMINFO's total, and the true end of files that were cut off.

juce::File flacFile()
{
    // The block size is fixed at 4096, so 88200 samples become 21 full blocks and a last one of
    // 2184. The tests on cut files rely on it.
    return cache().encode ("music.flac", stereo44k(), { "flac", "-s", "-f", "-b", "4096", "-o", "$out", "$in" });
}

juce::int64 metaflacTotal (const juce::File& file)
{
    juce::String output;

    if (runProgramStdOut ({ "metaflac", "--show-total-samples", file.getFullPathName() }, &output) != 0)
        return -1;

    return output.trim().getLargeIntValue();
}

// The end sample of the last frame that lies wholly within the first 'size' bytes, from the
// encoder's own frame analysis of the uncut file.
juce::int64 endOfCompleteFrames (const juce::File& uncut, juce::int64 size)
{
    // The analysis is kept under one fixed name, so this must be called with the same uncut file
    // each time, which is what flacFile() returns.
    auto analysis = cache().file ("music.ana");

    if (! analysis.existsAsFile())
        runEncoder ({ "flac", "-s", "-f", "-a", "-o", analysis.getFullPathName(), uncut.getFullPathName() });

    juce::StringArray lines;
    analysis.readLines (lines);
    juce::int64 end = 0;

    for (auto& line : lines)
    {
        if (! line.startsWith ("frame="))
            continue;

        // Takes the text between the field's name and the next tab; the last field of a line
        // simply runs to its end.
        auto field = [&line] (const char* name) {
            return line.fromFirstOccurrenceOf (juce::String (name) + "=", false, false).upToFirstOccurrenceOf ("\t", false, false).getLargeIntValue();
        };

        // The frame's size is given in bits and rounded up to bytes: 1001 bits take (1001 + 7) / 8
        // = 126. The first frame that ends beyond the limit stops the sum, so frames are counted
        // without gaps.
        if (field ("offset") + (field ("bits") + 7) / 8 > size)
            break;

        end += field ("blocksize");
    }

    return end;
}

TEST (EncodedFlac, LengthIsStreamInfoTotal)
{
    auto file = flacFile();
    auto total = metaflacTotal (file);
    // Fixes the total independently of the reader, which also catches a metaflac that could not
    // run, since that gives -1.
    ASSERT_EQ (total, 88200);

    for (auto exact : { true, false })
    {
        auto reader = open (file, exact);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FLAC file");
        EXPECT_EQ (reader->lengthInSamples, total) << "exact " << exact;
    }
}

TEST (EncodedFlac, CutFileEndsAtItsLastCompleteFrame)
{
    auto full = flacFile();
    auto total = metaflacTotal (full);
    auto cut = truncated (full, 0.6, "cut.flac");
    // Compares offsets in the uncut file with the size of the cut one. A tag in front moves the
    // frames and the end alike, so the same value holds for the tagged copy.
    auto expected = endOfCompleteFrames (full, cut.getSize());
    ASSERT_GT (expected, 0);
    ASSERT_LT (expected, total);

    // The same with an ID3v2 tag in front, which shifts every frame.
    for (auto& file : { cut, withPrefix (cut, id3v2Tag(), "cut-id3.flac") })
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FLAC file");
        EXPECT_EQ (reader->lengthInSamples, expected);
        // Only the final block of the uncut file is shorter than 4096, and the cut has removed it,
        // so the end must fall on a full block.
        EXPECT_EQ (reader->lengthInSamples % 4096, 0);

        // Everything up to the reported end decodes to the source's samples.
        std::unique_ptr<juce::AudioFormatReader> source (formats().createReaderFor (stereo44k()));
        ASSERT_NE (source, nullptr);
        // The last block before the reported end is the one most likely to be damaged by the cut.
        // Subtracting the source from it leaves what differs in channel 0.
        auto start = reader->lengthInSamples - 4096;
        auto got = readAudio (*reader, start, 4096);
        auto want = readAudio (*source, start, 4096);
        got.addFrom (0, 0, want, 0, 0, 4096, -1.0f);
        EXPECT_LT (got.getMagnitude (0, 0, 4096), 1.0e-4) << "the last block differs from the source";
    }
}

TEST (EncodedFlac, Id3v2TagInFrontKeepsTheFullLength)
{
    auto full = flacFile();
    auto tagged = withPrefix (full, id3v2Tag(), "tagged.flac");

    // The tag stands before the FLAC marker, so it must be stepped over in the quick mode as well
    // as the exact one.
    for (auto exact : { true, false })
    {
        auto reader = open (tagged, exact);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FLAC file");
        EXPECT_EQ (reader->lengthInSamples, 88200) << "exact " << exact;
    }
}

// Where the first audio frame starts, from the encoder's own frame analysis.
juce::int64 firstFrameOffset (const juce::File& uncut)
{
    // Called for its side effect alone: with a size of 0 the sum stops at the first frame, but the
    // analysis file is written by then.
    endOfCompleteFrames (uncut, 0); // makes the analysis
    juce::StringArray lines;
    cache().file ("music.ana").readLines (lines);

    for (auto& line : lines)
        if (line.startsWith ("frame=0\t"))
            return line.fromFirstOccurrenceOf ("offset=", false, false).upToFirstOccurrenceOf ("\t", false, false).getLargeIntValue();

    return -1;
}

// The offset of the header of the last metadata block.
size_t lastMetadataBlock (const Bytes& bytes)
{
    // Begins after the 4-byte marker. A block header is one byte, whose top bit marks the last
    // block, and a 24-bit big-endian length. The first block, STREAMINFO, has 34 bytes, so the
    // second header is at 4 + 4 + 34 = 42, the position one of the cases alters.
    size_t pos = 4;

    while (pos + 4 <= bytes.size() && (bytes[pos] & 0x80) == 0)
        pos += 4 + (((size_t) bytes[pos + 1] << 16) | ((size_t) bytes[pos + 2] << 8) | bytes[pos + 3]);

    return pos;
}

// Leaves the first header byte alone, so the block keeps its type and its last-block bit. Lengths
// above 0xffffff do not fit.
void setBlockLength (Bytes& bytes, size_t header, size_t length)
{
    bytes[header + 1] = (juce::uint8) (length >> 16);
    bytes[header + 2] = (juce::uint8) (length >> 8);
    bytes[header + 3] = (juce::uint8) length;
}

TEST (EncodedFlac, FileWithoutWholeMetadataOrAnyFrameIsRefused)
{
    auto full = readBytes (flacFile());
    auto audioStart = (size_t) firstFrameOffset (flacFile());
    ASSERT_GT (audioStart, 42u);
    // Also catches a failed search: an offset of -1 becomes a huge unsigned number here.
    ASSERT_LT (audioStart, full.size());
    auto lastBlock = lastMetadataBlock (full);
    ASSERT_LT (lastBlock, audioStart);
    // The length the last block really has. With its header at 60 and the audio at 100 it is 36;
    // in a file of 1000 bytes a length of 36 + 900 makes the block end exactly at 1000, and one
    // more puts it past the end.
    auto lastLength = audioStart - lastBlock - 4;

    struct Case
    {
        const char* name;
        // Works on a fresh copy of the healthy file, so one case cannot affect the next. The
        // lambdas hold the offsets by reference and run while those are in scope.
        std::function<void (Bytes&)> alter;
        bool opens;
    };

    const Case cases[] = {
        { "healthy", [] (Bytes&) {}, true },
        { "metadata only", [&] (Bytes& b) { b.resize (audioStart); }, false },
        { "metadata and two bytes of a frame", [&] (Bytes& b) { b.resize (audioStart + 2); }, false },
        { "second block runs far past the end", [] (Bytes& b) { setBlockLength (b, 42, 0xffffff); }, false },
        { "last block ends one byte past the end", [&] (Bytes& b) { setBlockLength (b, lastBlock, lastLength + b.size() - audioStart + 1); }, false },
        { "last block swallows every frame", [&] (Bytes& b) { setBlockLength (b, lastBlock, lastLength + b.size() - audioStart); }, false },
    };

    for (auto& c : cases)
    {
        auto bytes = full;
        c.alter (bytes);

        // With the tag in front the block offsets are no longer offsets in the file, so a check
        // that mixes the two up fails here.
        for (auto prefix : { false, true })
        {
            ByteWriter w;

            if (prefix)
                w.raw (id3v2Tag());

            w.raw (bytes);
            auto file = cache().file (juce::String ("altered-") + (prefix ? "id3-" : "") + juce::String (c.name).replace (" ", "-") + ".flac");
            file.replaceWithData (w.bytes.data(), w.bytes.size());

            for (auto exact : { true, false })
            {
                SCOPED_TRACE (std::string (c.name) + (prefix ? ", ID3v2 in front" : "") + (exact ? ", exact" : ", quick"));
                auto reader = open (file, exact);
                EXPECT_EQ (reader != nullptr, c.opens);

                if (reader != nullptr)
                {
                    EXPECT_EQ (reader->lengthInSamples, 88200);
                }
            }
        }
    }
}

//==============================================================================
struct FormatCase
{
    const char* name;
    std::function<juce::File()> make;
    const char* formatName;
    double rate;
    unsigned int channels;
    juce::int64 length;
    int lengthTolerance;
    bool lossless;
    std::function<juce::File()> source;
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

// Adds the input and output around the given options, which therefore apply to the output file.
juce::StringArray ffmpeg (const juce::StringArray& middle)
{
    juce::StringArray command { "ffmpeg", "-v", "error", "-y", "-i", "$in" };
    command.addArray (middle);
    command.add ("$out");
    return command;
}

juce::File sixChannels() { return cache().music (6, 44100.0, 1.0); }

juce::File rf64File() { return cache().encode ("rf64.wav", stereo44k(), ffmpeg ({ "-rf64", "always" })); }
juce::File aiffFile() { return cache().encode ("sox.aiff", stereo44k(), { "sox", "$in", "$out" }); }
juce::File aifcFile() { return cache().encode ("sox.aifc", stereo44k(), { "sox", "$in", "$out" }); }
juce::File vorbisFile() { return cache().encode ("music.ogg", stereo44k(), { "oggenc", "-Q", "-o", "$out", "$in" }); }
juce::File opusFile() { return cache().encode ("music.opus", stereo44k(), { "opusenc", "--quiet", "$in", "$out" }); }

const std::vector<FormatCase>& formatCases()
{
    // Opus plays at 48000 Hz whatever the source had, so 88200 samples become 88200 * 48000 /
    // 44100 = 96000. The resampled file may miss that by 4 samples, while the others must match
    // exactly. The multichannel entry has to stay last, because a test below fetches it with
    // back().
    static const std::vector<FormatCase> cases {
        { "Vorbis", vorbisFile, "Ogg-Vorbis file", 44100.0, 2, 88200, 0, false, stereo44k },
        { "Opus44k", opusFile, "Opus file", 48000.0, 2, 96000, 4, false, stereo44k },
        { "Opus48k", [] { return cache().encode ("music48.opus", stereo48k(), { "opusenc", "--quiet", "$in", "$out" }); }, "Opus file", 48000.0, 2, 96000, 0, false, stereo48k },
        { "Wav16", stereo44k, "WAV file", 44100.0, 2, 88200, 0, true, stereo44k },
        { "Wav24", [] { return cache().encode ("s24.wav", stereo44k(), { "sox", "$in", "-b", "24", "$out" }); }, "WAV file", 44100.0, 2, 88200, 0, true, stereo44k },
        { "Wav32Float", [] { return cache().encode ("f32.wav", stereo44k(), { "sox", "$in", "-e", "floating-point", "-b", "32", "$out" }); }, "WAV file", 44100.0, 2, 88200, 0, true, stereo44k },
        { "Aiff", aiffFile, "AIFF file", 44100.0, 2, 88200, 0, true, stereo44k },
        { "Aifc", aifcFile, "AIFF file", 44100.0, 2, 88200, 0, true, stereo44k },
        { "Rf64", rf64File, "WAV file", 44100.0, 2, 88200, 0, true, stereo44k },
        { "WaveExtensible6Channels", [] { return cache().encode ("ext6.wav", sixChannels(), ffmpeg ({ "-c:a", "pcm_s24le" })); }, "WAV file", 44100.0, 6, 44100, 0, true, sixChannels },
    };

    return cases;
}

class EncodedFormat : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P (EncodedFormat, OpensWithItsReaderRateChannelsAndLength)
{
    auto& c = GetParam();
    auto file = c.make();
    ASSERT_TRUE (file.existsAsFile());

    // Both modes must agree on these formats, as their headers state the length.
    for (auto exact : { true, false })
    {
        SCOPED_TRACE (exact ? "exact" : "quick");
        auto reader = open (file, exact);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), c.formatName);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ (reader->numChannels, c.channels);
        EXPECT_NEAR ((double) reader->lengthInSamples, (double) c.length, c.lengthTolerance);
    }

    if (c.lossless)
    {
        // Every sample is the source's, so the reader found the right data and its end.
        auto reader = open (file);
        std::unique_ptr<juce::AudioFormatReader> source (formats().createReaderFor (c.source()));
        ASSERT_NE (source, nullptr);
        ASSERT_EQ (reader->lengthInSamples, source->lengthInSamples);

        // The two readers have equal lengths by now, so the subtraction below covers the whole
        // file. What is left must stay under 0.0001, a little over three steps of 16-bit audio.
        auto got = readAudio (*reader, 0, (int) reader->lengthInSamples);
        auto want = readAudio (*source, 0, (int) source->lengthInSamples);

        for (int ch = 0; ch < (int) c.channels; ++ch)
        {
            got.addFrom (ch, 0, want, ch, 0, got.getNumSamples(), -1.0f);
            EXPECT_LT (got.getMagnitude (ch, 0, got.getNumSamples()), 1.0e-4) << "channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EncodedFiles,
                          EncodedFormat,
                          ::testing::ValuesIn (formatCases()),
                          [] (const ::testing::TestParamInfo<FormatCase>& p) { return std::string (p.param.name); });

TEST (EncodedFormatFixture, MultichannelWavIsWaveFormatExtensible)
{
    auto bytes = readBytes (formatCases().back().make());
    ASSERT_GT (bytes.size(), 22u);
    // Bytes 20 and 21 are the format tag: 12 bytes of RIFF header and 8 of chunk header come
    // before it, with the format chunk first. The low byte comes first.
    EXPECT_EQ (bytes[20] | (bytes[21] << 8), 0xfffe);
}

//==============================================================================
// Which reader a file gets: its content decides, except that MPEG data in a WAV is only
// played when the file says it is MP3.

juce::File mpegInWave()
{
    // MP3 data in a WAVE container. Copied under an .mp3 name it has to open, and under its own
    // .wav name it has to be refused.
    return cache().encode ("mpeg-in.wav", stereo44k(), ffmpeg ({ "-c:a", "libmp3lame", "-f", "wav" }));
}

juce::File randomBytes (const juce::String& name)
{
    auto f = cache().file (name);

    if (! f.existsAsFile())
    {
        // The fixed seed gives the same 65536 bytes under both names, so a differing result can
        // come from the name alone.
        juce::Random random (99);
        Bytes bytes (65536);

        for (auto& b : bytes)
            b = (juce::uint8) random.nextInt (256);

        f.replaceWithData (bytes.data(), bytes.size());
    }

    return f;
}

struct NameCase
{
    const char* name;
    std::function<juce::File()> make;
    const char* formatName; // nullptr: refused
};

void PrintTo (const NameCase& c, std::ostream* os) { *os << c.name; }

const std::vector<NameCase>& nameCases()
{
    // The name in a case says what the file holds and what it is called. Audio of a known kind
    // opens under a wrong extension; MP4, ADTS and noise must not be taken for MP3 because of
    // theirs, not even behind an ID3v2 tag.
    static const std::vector<NameCase> cases {
        { "FlacNamedMp3", [] { return copyAs (flacFile(), "flac-named.mp3"); }, "FLAC file" },
        { "VorbisNamedMp3", [] { return copyAs (vorbisFile(), "vorbis-named.mp3"); }, "Ogg-Vorbis file" },
        { "OpusNamedMp3", [] { return copyAs (opusFile(), "opus-named.mp3"); }, "Opus file" },
        { "AiffNamedMp3", [] { return copyAs (aiffFile(), "aiff-named.mp3"); }, "AIFF file" },
        { "Rf64NamedMp3", [] { return copyAs (rf64File(), "rf64-named.mp3"); }, "WAV file" },
        { "WaveNamedMp3", [] { return copyAs (stereo44k(), "wave-named.mp3"); }, "WAV file" },
        { "MpegInWaveNamedMp3", [] { return copyAs (mpegInWave(), "mpeg-in-wave.mp3"); }, "MP3 file" },
        { "MpegInWaveNamedWav", mpegInWave, nullptr },
        { "Mp4NamedMp3", [] { return cache().encode ("aac-mp4.mp3", stereo44k(), ffmpeg ({ "-c:a", "aac", "-f", "mp4" })); }, nullptr },
        { "AdtsNamedMp3", [] { return cache().encode ("aac-adts.mp3", stereo44k(), ffmpeg ({ "-c:a", "aac", "-f", "adts" })); }, nullptr },
        { "Mp3WithId3v2ThenMp4NamedMp3", [] { return withPrefix (cache().encode ("aac.m4a", stereo44k(), ffmpeg ({ "-c:a", "aac", "-f", "mp4" })), id3v2Tag(), "id3-mp4.mp3"); }, nullptr },
        { "FlacNamedWav", [] { return copyAs (flacFile(), "flac-named.wav"); }, "FLAC file" },
        { "WaveNamedWave", [] { return copyAs (stereo44k(), "music.wave"); }, "WAV file" },
        { "VorbisNamedOga", [] { return copyAs (vorbisFile(), "music.oga"); }, "Ogg-Vorbis file" },
        { "AifcNamedAifc", aifcFile, "AIFF file" },
        { "AiffNamedWav", [] { return copyAs (aiffFile(), "aiff-named.wav"); }, "AIFF file" },
        { "RandomBytesNamedWav", [] { return randomBytes ("random.wav"); }, nullptr },
        { "RandomBytesNamedMp3", [] { return randomBytes ("random.mp3"); }, nullptr },
    };

    return cases;
}

class FileNaming : public ::testing::TestWithParam<NameCase>
{
};

TEST_P (FileNaming, ContentDecidesTheReader)
{
    auto& c = GetParam();
    auto file = c.make();
    ASSERT_TRUE (file.existsAsFile());

    for (auto exact : { true, false })
    {
        SCOPED_TRACE (exact ? "exact" : "quick");
        auto reader = open (file, exact);

        if (c.formatName == nullptr)
        {
            // The text after the check is evaluated when the check fails, so the reader is not
            // touched while it is null.
            EXPECT_EQ (reader, nullptr) << reader->getFormatName();
            continue;
        }

        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), c.formatName);

        // Every one of these holds the same two seconds of music.
        EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, 2.0, 0.1);
        // Guards against a reader that reports the right length and gives silence: 8192 samples
        // are about 0.19 seconds at 44100 Hz.
        EXPECT_GT (rms (readAudio (*reader, 0, 8192), 0, 8192), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P (EncodedFiles,
                          FileNaming,
                          ::testing::ValuesIn (nameCases()),
                          [] (const ::testing::TestParamInfo<NameCase>& p) { return std::string (p.param.name); });

//==============================================================================
TEST (EncodedWav, NineChannelsAreRefused)
{
    // One channel more than the scan allows. Both modes must refuse it, and so must the copy named
    // .mp3, whose name must not lead round the limit.
    auto file = cache().music (9, 44100.0, 0.5);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (open (file, true), nullptr);
    EXPECT_EQ (open (file, false), nullptr);

    // The same from another writer, and named .mp3.
    auto sox = cache().encode ("nine-sox.wav", file, { "sox", "$in", "-t", "wavpcm", "$out" });
    EXPECT_EQ (open (sox), nullptr);
    EXPECT_EQ (open (copyAs (file, "nine.mp3")), nullptr);
}

TEST (EncodedWav, RatesOutsideTheRangeAreRefused)
{
    TempFolder temp;

    for (auto rate : { 2000, 3999, 768000 })
    {
        SCOPED_TRACE (rate);
        // A quarter of a second, but at least 4000 frames, so the low-rate files are not refused
        // for being tiny: at 2000 Hz a quarter would be 500. The rate of 3999 sits one below the
        // lowest accepted.
        auto file = temp.write ("rate-" + juce::String (rate) + ".wav", pcmWave (2, rate, juce::jmax (4000, rate / 4)));
        EXPECT_EQ (open (file, true), nullptr);
        EXPECT_EQ (open (file, false), nullptr);
    }

    // The edges of the range still open.
    for (auto rate : { 4000, 384000 })
    {
        SCOPED_TRACE (rate);
        // A quarter of a second again, 1000 frames at 4000 Hz and 96000 at 384000 Hz, which the
        // length check below expects exactly.
        auto file = temp.write ("rate-" + juce::String (rate) + ".wav", pcmWave (2, rate, rate / 4));
        auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->lengthInSamples, rate / 4);
    }

    // Made by an encoder rather than by hand.
    auto low = cache().encode ("sox-2000.wav", stereo44k(), { "sox", "$in", "-r", "2000", "$out" });
    EXPECT_EQ (open (low), nullptr);
}
} // namespace
