#include "decoding/AudioFormatSet.h"
#include "decoding/ContainerScan.h"
#include "decoding/OpenAudioReader.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovrintest;
using ovrinplayer::reader_detail::isSafeXml;

namespace
{
// Text that once reached the framework's XML parser through an iXML chunk and broke it.
const std::string invalidUtf8Header = "<?xml version=\"" + std::string (83, '\xff') + "1.0\" encoding=\"UTF-8\"?><BWFXML><IXML_/BWFXML>";
const std::string instructionBeforeText = "<?pi data?><root><x><y><?>text</z></x><y><?>text</z></x></x></root>";
const std::string hexReferenceAtEnd = "<aa x=\"1\">wwwwwwwwwwwwwwww7www&#x5a";
const std::string referenceInTag = "<r><p&></r></r>;<?p?>t</r>";

// The start of an MPEG-1 Layer III frame, joint stereo with intensity stereo on, whose side
// information sends the framework's decoder past the end of its granule buffer.
const Bytes intensityStereoFrameStart { 0xff, 0xfb, 0x10, 0x55, 0x00, 0x00, 0x55, 0x00, 0x00, 0x55, 0x55, 0x00, 0x00, 0x55 };

// Where the first seek point's byte offset lies in a FLAC stream, or 0 when it has no seek table.
size_t firstSeekPointOffset (const Bytes& flac)
{
    for (size_t pos = 4; pos + 4 <= flac.size();)
    {
        const auto length = (size_t) ((flac[pos + 1] << 16) | (flac[pos + 2] << 8) | flac[pos + 3]);

        if ((flac[pos] & 0x7f) == 3 && length >= 18)
            return pos + 4 + 8;

        if ((flac[pos] & 0x80) != 0)
            break;

        pos += 4 + length;
    }

    return 0;
}

Bytes waveWithIxml (const std::string& xml)
{
    return riffWave ({ riffChunk ("fmt ", waveFormat (1, 1, 8000, 16)),
                       riffChunk ("iXML", Bytes (xml.begin(), xml.end())),
                       riffChunk ("data", Bytes (1600, 0)) });
}
} // namespace

TEST (FuzzRegression, XmlThatTheFrameworkParserMishandlesIsRefused)
{
    const struct
    {
        std::string text;
        bool safe;
    } cases[] = {
        // Broken UTF-8 walks the parser past the end of its text.
        { invalidUtf8Header, false },
        { "<a>x</a>\xf0", false },
        { "<a>x</a>\xe2\x82", false },
        { "<a>\xc3</a>", false },
        { "<a>\x80</a>", false },
        { "<a>\xf8\x88\x80\x80\x80</a>", false },
        { "<a>\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5</a>", true },
        // A processing instruction inside an element that text follows makes it loop for ever.
        { instructionBeforeText, false },
        { "<a><?p?>t</a>", false },
        { "<a><?p?><b/></a>", false },
        { "<?xml version=\"1.0\"?><?p?><a>t</a>", true },
        // References that take markup, a quote or the end of the text with them.
        { hexReferenceAtEnd, false },
        { "<a>&#x5a</a>", false },
        { "<a>&#65</a>;", false },
        { "<a>&#1234567890123;</a>", false },
        { "<a>&x</a><b>;</b>", false },
        { referenceInTag, false }, // read as text once the tag breaks off
        { "<a x=\"&q\" y=\";\"/>", false },
        { "<a>&#x5a;&#65;&amp;&lt;&#;&#q</a>", true },
        { "<a x=\"&amp;&#34;\">Rock & Roll</a>", true },
    };

    for (auto& c : cases)
        EXPECT_EQ (isSafeXml (c.text.data(), c.text.size()), c.safe) << juce::String::toHexString (c.text.data(), (int) juce::jmin<size_t> (c.text.size(), 40));
}

TEST (FuzzRegression, WaveWhoseXmlWouldBreakTheParserDoesNotOpen)
{
    TempFolder folder;
    juce::AudioFormatManager formats;
    ovrinplayer::registerAudioFormats (formats);

    for (auto* xml : { &invalidUtf8Header, &instructionBeforeText, &hexReferenceAtEnd, &referenceInTag })
        EXPECT_EQ (ovrinplayer::openAudioReader (formats, folder.write ("bad.wav", waveWithIxml (*xml)), true), nullptr);

    auto clean = ovrinplayer::openAudioReader (formats, folder.write ("clean.wav", waveWithIxml ("<BWFXML><NOTE>&#x5a;</NOTE></BWFXML>")), true);
    ASSERT_NE (clean, nullptr);
    EXPECT_EQ (clean->lengthInSamples, 800);
}

TEST (FuzzRegression, IntensityStereoFramesDecodeWithinBounds)
{
    TempFolder folder;
    juce::AudioFormatManager formats;
    ovrinplayer::registerAudioFormats (formats);

    // Alone the frame start is no whole frame, so nothing plays.
    auto alone = folder.write ("alone.mp3", intensityStereoFrameStart);

    for (auto exact : { true, false })
        EXPECT_EQ (ovrinplayer::openAudioReader (formats, alone, exact), nullptr);

    // Twenty whole frames of 104 bytes play as twenty frames, every sample a number.
    Bytes frames;

    for (int i = 0; i < 20; ++i)
    {
        frames.insert (frames.end(), intensityStereoFrameStart.begin(), intensityStereoFrameStart.end());
        frames.resize (frames.size() + 104 - intensityStereoFrameStart.size(), 0);
    }

    auto reader = ovrinplayer::openAudioReader (formats, folder.write ("frames.mp3", frames), true);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 20 * 1152);

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << ch << " " << i;
}

TEST (FuzzRegression, AFlacSeekTablePointingPastTheEndIsPassedOverAndTheFileStillPlays)
{
    // The decoder library's seek loops for ever when a seek point lies beyond the file: damaged,
    // or a file cut short after encoding, which keeps the table made for all of it.
    auto& cache = MaterialCache::get();
    auto intact = cache.encode ("seektable.flac", cache.music (1, 8000.0, 1.0), { "flac", "-s", "-f", "-S", "0", "-o", "$out", "$in" });
    ASSERT_TRUE (intact.existsAsFile());

    auto bytes = readBytes (intact);
    const auto at = firstSeekPointOffset (bytes);
    ASSERT_GT (at, 0u);

    TempFolder folder;
    juce::AudioFormatManager formats;
    ovrinplayer::registerAudioFormats (formats);

    std::vector<juce::File> files { intact };

    for (juce::uint64 offset : { (juce::uint64) bytes.size(), (juce::uint64) 0x0600d06100000000ull })
    {
        // The one seek point moved near the end of the track, its byte offset past the file's end.
        auto broken = bytes;
        const juce::uint64 sample = 6000;

        for (int i = 0; i < 8; ++i)
        {
            broken[at - 8 + (size_t) i] = (juce::uint8) (sample >> (56 - 8 * i));
            broken[at + (size_t) i] = (juce::uint8) (offset >> (56 - 8 * i));
        }

        files.push_back (folder.write ("broken " + juce::String ((juce::int64) files.size()) + ".flac", broken));
    }

    files.push_back (folder.write ("cut.flac", Bytes (bytes.begin(), bytes.begin() + (std::ptrdiff_t) (bytes.size() * 6 / 10))));

    // The decoder library passes over junk before the marker, so the table is found there too.
    Bytes junkFirst { 'R', 'F', '6', '6' };
    const auto broken = readBytes (files.back().getSiblingFile ("broken 2.flac"));
    junkFirst.insert (junkFirst.end(), broken.begin(), broken.end());
    files.push_back (folder.write ("junk first.flac", junkFirst));

    for (const auto& file : files)
    {
        for (auto exact : { true, false })
        {
            SCOPED_TRACE (file.getFileName() + (exact ? " exact" : " quick"));
            auto reader = ovrinplayer::openAudioReader (formats, file, exact);
            ASSERT_NE (reader, nullptr);

            // Reads after seeks, forwards and back, end.
            juce::AudioBuffer<float> block (1, 1024);
            const auto length = reader->lengthInSamples;

            for (auto start : { length - 1024, length / 2, (juce::int64) 0, length * 3 / 4 })
                EXPECT_TRUE (reader->read (&block, 0, 1024, start, true, true) || ! exact) << start;
        }
    }
}

TEST (FuzzRegression, FlacFramesUnlikeTheStreamDescriptionPlayAsSilence)
{
    // A stream description damaged to say three channels, or 24 bits, over mono 16-bit frames:
    // the framework's reader took the channels the frames lack through pointers the decoder
    // library never set.
    auto& cache = MaterialCache::get();
    auto mono = cache.encode ("mono16.flac", cache.music (1, 8000.0, 1.0), { "flac", "-s", "-f", "-o", "$out", "$in" });
    ASSERT_TRUE (mono.existsAsFile());
    const auto intact = readBytes (mono);
    ASSERT_GT (intact.size(), 42u);

    TempFolder folder;
    juce::AudioFormatManager formats;
    ovrinplayer::registerAudioFormats (formats);

    // Byte 12 of the description ends the rate, holds the channels less one and the top bit of
    // the sample size less one, whose other four bits start byte 13.
    const struct
    {
        const char* name;
        juce::uint8 byte12Mask, byte12, byte13Mask, byte13;
        unsigned int channels;
    } cases[] = {
        { "three channels", 0xf1, 2 << 1, 0xff, 0, 3 },
        { "24 bits", 0xfe, 1, 0x0f, 7 << 4, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = intact;
        bytes[8 + 12] = (juce::uint8) ((bytes[8 + 12] & c.byte12Mask) | c.byte12);
        bytes[8 + 13] = (juce::uint8) ((bytes[8 + 13] & c.byte13Mask) | c.byte13);

        auto reader = ovrinplayer::openAudioReader (formats, folder.write ("damaged.flac", bytes), true);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, c.channels);

        juce::AudioBuffer<float> audio ((int) reader->numChannels, 1024);

        for (auto start : { reader->lengthInSamples - 1024, (juce::int64) 0 })
        {
            ASSERT_TRUE (reader->read (&audio, 0, 1024, start, true, true));

            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                EXPECT_EQ (audio.findMinMax (ch, 0, 1024), juce::Range<float>()) << ch;
        }
    }
}

TEST (FuzzRegression, WaveMetadataDeclaringFarMoreThanTheFileHoldsIsRefused)
{
    // The framework's reader allocates these chunks by their declared size before reading them:
    // 100 bytes declaring 1.8 GB of "bext" reserved 1.8 GB.
    TempFolder folder;
    juce::AudioFormatManager formats;
    ovrinplayer::registerAudioFormats (formats);

    const struct
    {
        const char* id;
        juce::uint32 declared;
        bool opens;
    } cases[] = {
        { "bext", 0x6c000004, false },
        { "cue ", 0xfffffff0, false },
        { "smpl", 2 * 1048576, false },
        { "bext", 600, true },        // cut short by the end of the file, as a copy broken off may be
        { "LIST", 0x6c000004, true }, // read no further than the file holds
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String ((juce::int64) c.declared));
        auto bytes = riffWave ({ riffChunk ("fmt ", waveFormat (1, 1, 8000, 16)), riffChunk ("data", Bytes (1600, 0)) });
        bytes.insert (bytes.end(), c.id, c.id + 4);

        for (int i = 0; i < 4; ++i)
            bytes.push_back ((juce::uint8) (c.declared >> (8 * i)));

        bytes.resize (bytes.size() + 100, 0x20);
        const auto riffSize = (juce::uint32) (bytes.size() - 8);

        for (int i = 0; i < 4; ++i)
            bytes[4 + (size_t) i] = (juce::uint8) (riffSize >> (8 * i));

        auto reader = ovrinplayer::openAudioReader (formats, folder.write ("meta.wav", bytes), true);
        EXPECT_EQ (reader != nullptr, c.opens);
    }
}

TEST (FuzzRegression, AiffCategoryTagsThatTheFrameworkWouldReadPastAreRefused)
{
    // The framework looks for a tag every 50 bytes and reads a tag's text as UTF-8 to the end,
    // in neither case stopping at the end of the chunk.
    TempFolder folder;
    juce::AudioFormatManager formats;
    ovrinplayer::registerAudioFormats (formats);

    const auto padded = [] (std::string text, size_t size) {
        text.resize (size, '\0');
        return text;
    };

    const struct
    {
        std::string tags;
        bool opens;
    } cases[] = {
        { padded ("Abc", 50) + "Ab", false }, // a tag may start two bytes before the end
        { "Abc\xc3", false },                 // a sequence cut by the end
        { padded ("Jazz", 120), true },
        { padded ("Abc", 50) + padded ("Def", 50), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.tags.data(), (int) c.tags.size()).getLastCharacters (24));
        Bytes cate (4, 0);
        cate.insert (cate.end(), c.tags.begin(), c.tags.end());
        Bytes ssnd (8 + 2000, 0);
        const auto file = folder.write ("cate.aiff", aiffForm ("AIFF", { aiffChunk ("COMM", aiffCommon (1, 1000, 16, 8000.0)), aiffChunk ("cate", cate), aiffChunk ("SSND", ssnd) }));

        EXPECT_EQ (ovrinplayer::openAudioReader (formats, file, true) != nullptr, c.opens);
    }
}

TEST (FuzzRegression, AiffCommentsOrMarkersCountedBeyondTheirChunkAreRefused)
{
    // The framework's reader believes the count and reads on into the audio, making thousands of
    // metadata entries: a second for a file of 300 bytes.
    TempFolder folder;
    juce::AudioFormatManager formats;
    ovrinplayer::registerAudioFormats (formats);
    const Bytes audio (2000, 0x11);

    for (const auto* id : { "COMT", "MARK" })
    {
        SCOPED_TRACE (id);

        for (const auto count : { 0, 2, 25461 })
        {
            Bytes body { (juce::uint8) (count >> 8), (juce::uint8) count };
            body.resize (2 + 2 * 8, 0);
            auto ssnd = Bytes (8, 0);
            ssnd.insert (ssnd.end(), audio.begin(), audio.end());
            const auto file = folder.write (juce::String (id) + juce::String (count) + ".aiff",
                                            aiffForm ("AIFF", { aiffChunk ("COMM", aiffCommon (1, 1000, 16, 8000.0)), aiffChunk (id, body), aiffChunk ("SSND", ssnd) }));

            EXPECT_EQ (ovrinplayer::openAudioReader (formats, file, true) != nullptr, count <= 2) << count;
        }
    }
}
