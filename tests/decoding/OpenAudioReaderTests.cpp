/*
 * Opens files made on the spot, some good, some damaged or misnamed, and checks that the opener
 * gives back either no reader or one with the right format, length and samples. Most files are
 * byte images built in memory; two tests need the oggenc and lame programs. For MP3 the exact flag
 * matters: exact lengths leave out the tag frame, while quick ones come from the file's size or
 * from a tag count the file can hold. The tests share one format manager, and each writes into its
 * own temporary folder.
 */
#include "decoding/AudioFormatSet.h"
#include "decoding/LsfMp3Reader.h"
#include "decoding/MpegScan.h"
#include "decoding/OpenAudioReader.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ovrintest;
using ovrinplayer::openAudioReader;

namespace
{
// The formats are registered once, on the first call: the comma expression in the static's
// initialiser makes the call and yields true. Later calls return the same manager, so a change
// made to it by one test would reach the others.
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    static bool registered = (ovrinplayer::registerAudioFormats (manager), true);
    juce::ignoreUnused (registered);
    return manager;
}

std::unique_ptr<juce::AudioFormatReader> open (const juce::File& f, bool exact = true)
{
    return openAudioReader (formats(), f, exact);
}

// Only the first frame can carry the tag. It starts after the side information, 32 bytes for
// MPEG-1 and 17 for the lower sampling frequencies in stereo. What follows its four letters is
// zero, so its flags declare no frame count.
Bytes mpegFrames (const juce::uint8 header[4], int count, const char* vbrTag = nullptr)
{
    auto h = ovrinplayer::reader_detail::parseMpegHeader (header);
    ByteWriter w;

    for (int i = 0; i < count; ++i)
    {
        Bytes frame ((size_t) h.frameBytes, 0);
        std::memcpy (frame.data(), header, 4);

        if (i == 0 && vbrTag != nullptr)
            std::memcpy (frame.data() + 4 + (h.lsf ? 17 : 32), vbrTag, 4);

        w.raw (frame);
    }

    return w.bytes;
}

const juce::uint8 mpeg1Header[4] = { 0xff, 0xfb, 0x90, 0x00 };
const juce::uint8 mpeg2Header[4] = { 0xff, 0xf3, 0x80, 0x00 };

// The checksum of an Ogg page takes bits highest first, starts from 0 and has no final inversion,
// so the common zlib CRC-32 would give another value.
juce::uint32 oggCrc (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) data[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

// Rewrites the granule position of the last Ogg page, keeping the page's checksum right.
void setLastGranule (Bytes& ogg, juce::uint64 granule)
{
    // The search keeps the last match. With no match page stays 0 and the start of the buffer is
    // patched, so the caller must pass a real Ogg stream that ends in a whole page.
    size_t page = 0;

    for (size_t i = 0; i + 4 <= ogg.size(); ++i)
        if (std::memcmp (ogg.data() + i, "OggS", 4) == 0)
            page = i;

    for (int i = 0; i < 8; ++i)
        ogg[page + 6 + (size_t) i] = (juce::uint8) (granule >> (8 * i));

    // The checksum is taken with its own four bytes at zero, so they are cleared after the granule
    // is written and before oggCrc runs.
    std::memset (ogg.data() + page + 22, 0, 4);
    auto segments = ogg[page + 26];
    // A page is 27 fixed bytes, one length byte for each segment and then the segments: two of 255
    // and 10 bytes make 27 + 2 + 265 = 294.
    size_t length = 27 + segments;

    for (int s = 0; s < segments; ++s)
        length += ogg[page + 27 + (size_t) s];

    auto crc = oggCrc (ogg.data() + page, length);

    for (int i = 0; i < 4; ++i)
        ogg[page + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
}
} // namespace

TEST (OpenAudioReader, RefusesWhatMustNotPlay)
{
    TempFolder temp;
    juce::Random random (7);
    Bytes noise (20000);

    for (auto& b : noise)
        b = (juce::uint8) random.nextInt (256);

    // The first tag has a body of 10 bytes, the second one of 4 and a footer of 10, hence the 14
    // zeros. Only by adding up both sizes and heeding the footer flag does one land on the ftyp
    // box.
    ByteWriter mp4AfterTags;
    mp4AfterTags.text ("ID3").u8 (4).u8 (0).u8 (0).u8 (0).u8 (0).u8 (0).u8 (10).zeros (10);
    mp4AfterTags.text ("ID3").u8 (4).u8 (0).u8 (0x10).u8 (0).u8 (0).u8 (0).u8 (4).zeros (14);
    mp4AfterTags.u32be (24).text ("ftypM4A ").zeros (2000);

    ByteWriter adts;

    // Each ADTS frame is 16 bytes, seven of header and nine of zeros, and its length field agrees:
    // 0x02 << 3 = 16. The sync resembles that of MPEG audio, but the layer bits are 0, which is a
    // reserved value there.
    for (int i = 0; i < 50; ++i)
        adts.u8 (0xff).u8 (0xf1).u8 (0x50).u8 (0x80).u8 (0x02).u8 (0x1f).u8 (0xfc).zeros (9);

    const struct
    {
        const char* name;
        const char* fileName;
        Bytes bytes;
    } cases[] = {
        { "empty", "empty.wav", {} },
        { "noise named wav", "noise.wav", noise },
        { "noise named mp3", "noise.mp3", noise },
        { "noise named flac", "noise.flac", noise },
        { "noise named opus", "noise.opus", noise },
        { "MP4 after ID3 tags named mp3", "m4a.mp3", mp4AfterTags.bytes },
        { "ADTS named mp3", "aac.mp3", adts.bytes },
        { "nine channels", "nine.wav", pcmWave (9, 44100, 100) },
        { "2000 Hz", "slow.wav", pcmWave (1, 2000, 100) },
        { "768000 Hz", "fast.wav", pcmWave (1, 768000, 100) },
        { "no sample frames", "none.wav", pcmWave (2, 44100, 0) },
        { "a lone MPEG frame", "one.mp3", mpegFrames (mpeg1Header, 1) },
        { "only a Xing frame and one more", "xing.mp3", mpegFrames (mpeg1Header, 1, "Xing") },
    };

    for (auto& c : cases)
        EXPECT_EQ (open (temp.write (c.fileName, c.bytes)), nullptr) << c.name;

    EXPECT_EQ (open (temp.file ("missing.wav")), nullptr);
    EXPECT_EQ (open (temp.get()), nullptr);
}

TEST (OpenAudioReader, ClampsWaveAndAiffToTheirData)
{
    TempFolder temp;
    // The data chunk claims 4000 frames, the file holds 1000.
    auto wave = pcmWave (2, 44100, 1000);
    // Bytes 40 to 43 hold the data chunk's size. A frame is two channels of two bytes, so 16000
    // bytes mean 4000 frames. The copy uses the machine's byte order, which must be little-endian
    // to match the file.
    auto claimed = (juce::uint32) 16000;
    std::memcpy (wave.data() + 40, &claimed, 4);
    auto reader = open (temp.write ("cut.wav", wave));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);

    ByteWriter ssnd;
    // The two zero words are the offset and block size in front of the audio. The 1200 bytes after
    // them are 300 frames, against the 5000 that COMM claims.
    ssnd.u32be (0).u32be (0).zeros (4 * 300);
    auto aiff = aiffForm ("AIFF", { aiffChunk ("COMM", aiffCommon (2, 5000, 16, 44100.0)), aiffChunk ("SSND", ssnd.bytes) });
    auto aiffReader = open (temp.write ("cut.aiff", aiff));
    ASSERT_NE (aiffReader, nullptr);
    EXPECT_EQ (aiffReader->getFormatName(), "AIFF file");
    EXPECT_EQ (aiffReader->lengthInSamples, 300);
}

// The content decides, not the name: the same bytes must open as WAV or AIFF even when the file is
// called .mp3.
TEST (OpenAudioReader, ExtensionsThatNeedContentDetection)
{
    TempFolder temp;
    auto wave = pcmWave (2, 48000, 480);

    for (auto* name : { "a.wav", "a.wave", "a.bwf", "a.WAV", "a.mp3" })
    {
        auto reader = open (temp.write (name, wave));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->getFormatName(), "WAV file") << name;
        EXPECT_EQ (reader->lengthInSamples, 480) << name;
    }

    auto aifc = aiffForm ("AIFC", { aiffChunk ("COMM", aiffCommon (1, 100, 16, 22050.0, "NONE")), aiffChunk ("SSND", Bytes (8 + 200, 0)) });

    for (auto* name : { "a.aifc", "a.aif", "b.mp3" })
    {
        auto reader = open (temp.write (name, aifc));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->getFormatName(), "AIFF file") << name;
        EXPECT_EQ (reader->sampleRate, 22050.0) << name;
    }
}

// The Info frame holds no audio, so 39 of the 40 frames make up the exact length. MPEG-1 files
// must also come without the wrapper that the next test expects.
TEST (OpenAudioReader, Mpeg1LengthFromTheFrameCount)
{
    TempFolder temp;
    auto file = temp.write ("cbr.mp3", mpegFrames (mpeg1Header, 40, "Info"));

    auto exact = open (file, true);
    ASSERT_NE (exact, nullptr);
    EXPECT_EQ (exact->getFormatName(), "MP3 file");
    EXPECT_EQ (exact->lengthInSamples, 39 * 1152);
    EXPECT_EQ (dynamic_cast<ovrinplayer::reader_detail::LsfMp3Reader*> (exact.get()), nullptr);

    auto quick = open (file, false);
    ASSERT_NE (quick, nullptr);
    EXPECT_GT (quick->lengthInSamples, 0);
}

TEST (OpenAudioReader, LowSamplingFrequencyMp3IsWrapped)
{
    TempFolder temp;
    auto file = temp.write ("lsf.mp3", mpegFrames (mpeg2Header, 60, "Xing"));

    auto exact = open (file, true);
    ASSERT_NE (exact, nullptr);
    EXPECT_NE (dynamic_cast<ovrinplayer::reader_detail::LsfMp3Reader*> (exact.get()), nullptr);
    EXPECT_EQ (exact->getFormatName(), "MP3 file");
    EXPECT_EQ (exact->sampleRate, 22050.0);
    EXPECT_EQ (exact->lengthInSamples, 59 * 576);

    // Reads past the wrapper's length come back as silence.
    juce::AudioBuffer<float> buffer ((int) exact->numChannels, 2000);
    buffer.clear();
    // The block starts 1000 samples before the end, so its second half lies wholly past it. The
    // read must still report success.
    ASSERT_TRUE (exact->read (&buffer, 0, 2000, exact->lengthInSamples - 1000, true, true));
    EXPECT_EQ (buffer.getMagnitude (1000, 1000), 0.0f);

    auto quick = open (file, false);
    ASSERT_NE (quick, nullptr);
    EXPECT_EQ (dynamic_cast<ovrinplayer::reader_detail::LsfMp3Reader*> (quick.get()), nullptr);

    // Quickly, the length the file's size gives (the framework's own reader counts the frames of
    // these files twice over, and reports whatever its memory held when the tag has no count).
    EXPECT_EQ (quick->lengthInSamples, 60 * 576);
}

// The decoder leaves its frame count unset when a Xing tag has none, and so reports whatever its
// memory held before; the quick length must not depend on that.
TEST (OpenAudioReader, Mp3TagWithoutAFrameCountGetsItsLengthFromTheFileSize)
{
    TempFolder temp;
    auto lsf = temp.write ("lsf.mp3", mpegFrames (mpeg2Header, 60, "Xing"));
    auto mpeg1 = temp.write ("mpeg1.mp3", mpegFrames (mpeg1Header, 40, "Info"));

    // The fill byte changes from round to round, so a length taken from leftover memory is
    // unlikely to come out right each time.
    for (int round = 0; round < 4; ++round)
    {
        // Freed blocks full of non-zero bytes, where the decoder is likely to be placed next.
        for (size_t size = 8192; size <= 262144; size *= 2)
            std::vector<juce::uint8> (size, (juce::uint8) (0x5a + round));

        auto quickLsf = open (lsf, false);
        auto quickMpeg1 = open (mpeg1, false);
        ASSERT_NE (quickLsf, nullptr);
        ASSERT_NE (quickMpeg1, nullptr);
        EXPECT_EQ (quickLsf->lengthInSamples, 60 * 576);
        EXPECT_EQ (quickMpeg1->lengthInSamples, 40 * 1152);
    }
}

// Quickly, a Xing tag's frame count stands unless the file cannot hold that many frames.
TEST (OpenAudioReader, Mp3QuickLengthTakesATagCountTheFileCanHold)
{
    struct Case
    {
        juce::uint32 count;
        juce::int64 length;
    };

    TempFolder temp;

    // 39 and 12 are taken as they stand, although the file has 40 frames. The two huge counts
    // cannot fit into its 40 * 417 = 16680 bytes, so there the size decides.
    for (auto c : { Case { 39, 39 * 1152 }, Case { 12, 12 * 1152 }, Case { 0x00ffffff, 40 * 1152 }, Case { 0xffffffff, 40 * 1152 } })
    {
        auto bytes = mpegFrames (mpeg1Header, 40, "Xing");
        // The tag starts at byte 36, after 4 bytes of header and 32 of side information. Its flags
        // are the big-endian word at 40, so their lowest bit lies in byte 43, and the count
        // follows at 44.
        bytes[36 + 7] = 1; // the frame count is there

        for (int i = 0; i < 4; ++i)
            bytes[36 + 8 + (size_t) i] = (juce::uint8) (c.count >> (24 - 8 * i));

        auto quick = open (temp.write ("tagged.mp3", bytes), false);
        ASSERT_NE (quick, nullptr);
        EXPECT_EQ (quick->lengthInSamples, c.length) << c.count;
    }
}

// No encoder here writes Layer I, so frames of noise stand in: reads after a seek give what a
// sequential read gives, and nothing plays past the length.
TEST (OpenAudioReader, Mp3LayerOneReadsTheSameAfterASeek)
{
    const juce::uint8 layer1Header[4] = { 0xff, 0xff, 0x90, 0x00 }; // 288 kbit/s, 44100 Hz: 312 bytes
    auto bytes = mpegFrames (layer1Header, 100);
    juce::Random random (5);

    // The four header bytes of each 312-byte frame are spared, so the chain of frames stays whole
    // while the bodies become noise.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (i % 312 >= 4)
            bytes[i] = (juce::uint8) random.nextInt (256);

    TempFolder temp;
    auto file = temp.write ("layer1.mp3", bytes);
    auto reader = open (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "MP3 file");
    EXPECT_EQ (reader->lengthInSamples, 100 * 384); // a Layer I frame holds 384 samples

    auto quick = open (file, false);
    ASSERT_NE (quick, nullptr);
    EXPECT_EQ (quick->lengthInSamples, 100 * 384);

    // Held to the expected length, so that a reader reporting far too much cannot blow up the
    // buffer read next.
    auto length = (int) juce::jmin (reader->lengthInSamples, (juce::int64) 100 * 384);
    auto all = readAudio (*reader, 0, length + 2000);
    EXPECT_GT (all.getMagnitude (0, length), 0.0f);
    EXPECT_EQ (all.getMagnitude (length, 2000), 0.0f);

    // The starts jump forwards and back and cover a frame's first sample, a place inside a frame,
    // a frame's last sample and a block running past the end. Samples must be equal bit for bit in
    // value, so a decoder that has not settled after the seek shows up.
    for (auto start : { 40 * 384, 20 * 384 + 5, 8 * 384, 60 * 384 - 1, 1, length - 100 })
    {
        auto block = readAudio (*reader, start, 1000);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ (block.getSample (ch, i), start + i < length + 2000 ? all.getSample (ch, start + i) : 0.0f) << "read from " << start;
    }
}

// At 400 bits per second each byte is worth 0.02 s, so 10000 bytes allow 200 s, or 8820000 samples
// at 44100 Hz. The patched page claims about 68000 s, far more than a file of two seconds of music
// can reach, so the limit must set the length.
TEST (OpenAudioReader, NoFilePlaysLongerThanAt400BitsPerSecond)
{
    TempFolder temp;
    auto source = writeWav (temp.file ("src.wav"), makeMusic (2, 44100.0, 2.0), 44100.0);
    auto ogg = temp.file ("a.ogg");
    ASSERT_TRUE (runEncoder ({ "oggenc", "-Q", "-q", "0", source.getFullPathName(), "-o", ogg.getFullPathName() }));

    auto bytes = readBytes (ogg);
    setLastGranule (bytes, 3000000000ull); // the framework keeps 32 bits of it
    auto patched = temp.write ("long.ogg", bytes);

    auto reader = open (patched);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "Ogg-Vorbis file");
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) ((double) bytes.size() * 8.0 / 400.0 * 44100.0));
}

TEST (OpenAudioReader, Mp3CutShortWhileOpenEndsItsReads)
{
    auto& material = MaterialCache::get();
    auto music = material.music (2, 44100.0, 20.0);

    // 44.1 kHz gives an MPEG-1 file and 22.05 kHz an MPEG-2 one, so both the plain and the wrapped
    // reader meet the cut.
    for (auto* rate : { "44.1", "22.05" })
    {
        auto mp3 = material.encode (juce::String ("cut-while-open-") + rate + ".mp3", music, { "lame", "--quiet", "-b", "64", "--resample", rate, "$in", "$out" });
        ASSERT_TRUE (mp3.existsAsFile());

        TempFolder temp;
        auto file = temp.file ("cut.mp3");
        // The cut is made on a copy, because the encoded file stays in the shared cache.
        ASSERT_TRUE (mp3.copyFileTo (file));

        auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        const auto length = reader->lengthInSamples;
        juce::AudioBuffer<float> block (2, 65536);
        ASSERT_TRUE (reader->read (&block, 0, 65536, 0, true, true));

        // The file loses two thirds of its frames under the open reader, as when another program rewrites it.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() / 3)), 0);

        // Every later read must come back; the reads past the cut report the failure.
        bool failed = false;

        // The read stands before the || so that it still runs once failed is true. The last block
        // is shortened to end at the length, so no failure can come from asking for more than the
        // reader promised.
        for (juce::int64 start = 65536; start < length; start += 65536)
            failed = ! reader->read (&block, 0, (int) juce::jmin ((juce::int64) 65536, length - start), start, true, true) || failed;

        EXPECT_TRUE (failed) << rate;
    }
}
