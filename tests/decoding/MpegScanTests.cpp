/*
 * Checks the MPEG audio header parser against fixed numbers, then the frame counter against files
 * put together from frames, tags and junk. The builders size each frame with the parser itself, so
 * a wrong length there would distort the counting tests too; look at the header tests first when
 * both fail. Frame bodies are zeros apart from an optional VBR tag.
 */
#include "decoding/MpegScan.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

using namespace ovrintest;
using namespace ovrinplayer::reader_detail;

namespace
{
// MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417-byte frames.
const juce::uint8 mpeg1[4] = { 0xff, 0xfb, 0x90, 0x00 };
// MPEG-1 Layer III, 128 kbit/s, 48000 Hz: 384-byte frames.
const juce::uint8 mpeg1At48k[4] = { 0xff, 0xfb, 0x94, 0x00 };
// MPEG-2 Layer III, 64 kbit/s, 22050 Hz: 208-byte frames.
const juce::uint8 mpeg2[4] = { 0xff, 0xf3, 0x80, 0x00 };

// tagOffset counts from the end of the four header bytes, so the default 32 puts the tag at byte
// 36, behind the side information of an MPEG-1 stereo frame. The header must be a valid one: a
// refused header has a length of 0, which leaves no room for the copies.
Bytes frame (const juce::uint8 header[4], const char* vbrTag = nullptr, int tagOffset = 32)
{
    auto h = parseMpegHeader (header);
    Bytes b ((size_t) h.frameBytes, 0);
    std::memcpy (b.data(), header, 4);

    if (vbrTag != nullptr)
        std::memcpy (b.data() + 4 + tagOffset, vbrTag, 4);

    return b;
}

Bytes frames (const juce::uint8 header[4], int count)
{
    ByteWriter w;

    for (int i = 0; i < count; ++i)
        w.raw (frame (header));

    return w.bytes;
}

// The size field holds seven bits to a byte and counts neither the ten-byte header nor the
// ten-byte footer. A body of 100 bytes makes 110 in all, and one of 50 with a footer makes 70.
Bytes id3v2 (int bodySize, bool footer)
{
    ByteWriter w;
    w.text ("ID3").u8 (4).u8 (0).u8 (footer ? 0x10 : 0);
    w.u8 ((bodySize >> 21) & 0x7f).u8 ((bodySize >> 14) & 0x7f).u8 ((bodySize >> 7) & 0x7f).u8 (bodySize & 0x7f);
    w.zeros ((size_t) bodySize);

    if (footer)
        w.text ("3DI").zeros (7);

    return w.bytes;
}

// A sync word starts with 0xff, so a run of 0x5a cannot be taken for a frame.
Bytes junk (size_t n) { return Bytes (n, 0x5a); }

Bytes join (std::initializer_list<Bytes> parts)
{
    ByteWriter w;

    for (auto& p : parts)
        w.raw (p);

    return w.bytes;
}
} // namespace

TEST (MpegHeader, ParsesTheTables)
{
    const struct
    {
        juce::uint8 bytes[4];
        int frameBytes, versionBits, layer, sampleRate, samplesPerFrame;
        bool lsf;
    } cases[] = {
        { { 0xff, 0xfb, 0x90, 0x00 }, 417, 3, 3, 44100, 1152, false },
        { { 0xff, 0xfb, 0x92, 0x00 }, 418, 3, 3, 44100, 1152, false }, // padded
        { { 0xff, 0xfb, 0xe4, 0x00 }, 960, 3, 3, 48000, 1152, false }, // 320 kbit/s
        { { 0xff, 0xfb, 0x18, 0x00 }, 144, 3, 3, 32000, 1152, false }, // 32 kbit/s at 32 kHz
        { { 0xff, 0xfd, 0x90, 0x00 }, 522, 3, 2, 44100, 1152, false }, // Layer II, 160 kbit/s
        { { 0xff, 0xff, 0x10, 0x00 }, 32, 3, 1, 44100, 384, false },   // Layer I, 32 kbit/s
        { { 0xff, 0xff, 0xe2, 0x00 }, 488, 3, 1, 44100, 384, false },  // Layer I, 448 kbit/s, padded
        { { 0xff, 0xf3, 0x80, 0x00 }, 208, 2, 3, 22050, 576, true },
        { { 0xff, 0xf5, 0x80, 0x00 }, 417, 2, 2, 22050, 1152, true }, // MPEG-2 Layer II keeps 1152
        { { 0xff, 0xf7, 0x80, 0x00 }, 276, 2, 1, 22050, 384, true },  // MPEG-2 Layer I, 128 kbit/s
        { { 0xff, 0xe3, 0x18, 0x00 }, 72, 0, 3, 8000, 576, true },    // MPEG-2.5, 8 kbit/s
        { { 0xff, 0xe3, 0x50, 0x00 }, 261, 0, 3, 11025, 576, true },  // MPEG-2.5, 40 kbit/s
    };

    for (auto& c : cases)
    {
        auto h = parseMpegHeader (c.bytes);
        EXPECT_EQ (h.frameBytes, c.frameBytes) << std::hex << (int) c.bytes[1] << " " << (int) c.bytes[2];
        EXPECT_EQ (h.versionBits, c.versionBits);
        EXPECT_EQ (h.layer, c.layer);
        EXPECT_EQ (h.sampleRate, c.sampleRate);
        EXPECT_EQ (h.samplesPerFrame, c.samplesPerFrame);
        EXPECT_EQ (h.lsf, c.lsf);
    }
}

// Each row spoils one field of a good header. A refused header must also leave the length and rate
// at 0, not just fail isValid.
TEST (MpegHeader, RefusesInvalidFields)
{
    const juce::uint8 invalid[][4] = {
        { 0xfe, 0xfb, 0x90, 0x00 }, // sync
        { 0xff, 0xdb, 0x90, 0x00 }, // sync bits of byte 1
        { 0xff, 0xeb, 0x90, 0x00 }, // reserved version
        { 0xff, 0xf9, 0x90, 0x00 }, // reserved layer
        { 0xff, 0xfb, 0x00, 0x00 }, // free format
        { 0xff, 0xfb, 0xf0, 0x00 }, // bit-rate index 15
        { 0xff, 0xfb, 0x9c, 0x00 }, // reserved sample rate
    };

    for (auto& bytes : invalid)
    {
        auto h = parseMpegHeader (bytes);
        EXPECT_EQ (h.frameBytes, 0);
        EXPECT_EQ (h.sampleRate, 0);
        EXPECT_FALSE (h.isValid());
    }
}

// The first frame needs another behind it, so one alone gives 0, while the last may end at the end
// of the file or at a tag. A frame followed by junk is not counted, so five, junk and five more
// give 9. A VBR tag frame is part of the count: one with eight behind it gives 9.
TEST (MpegScan, CountsFrames)
{
    TempFolder temp;
    auto tenWithTagV1 = join ({ frames (mpeg1, 10), [] { Bytes t (128, 0); std::memcpy (t.data(), "TAG", 3); return t; }() });

    // The tag offsets 56 and 57 mark the limit of the tag search: at 56 the tag is seen, at 57 the
    // frame counts like one without a tag.
    const struct
    {
        const char* name;
        Bytes bytes;
        juce::int64 frames;
        bool vbrHeader, lsf;
    } cases[] = {
        { "frames to the end", frames (mpeg1, 20), 20, false, false },
        { "one frame alone", frames (mpeg1, 1), 0, false, false },
        { "two frames", frames (mpeg1, 2), 2, false, false },
        { "ID3v2 tags in front", join ({ id3v2 (100, false), id3v2 (50, true), frames (mpeg1, 5) }), 5, false, false },
        { "ID3v1 after the last frame", tenWithTagV1, 10, false, false },
        { "APEv2 where a frame should be", join ({ frames (mpeg1, 3), Bytes { 'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X' }, frames (mpeg1, 3) }), 3, false, false },
        { "junk between frames", join ({ frames (mpeg1, 5), junk (1000), frames (mpeg1, 5) }), 9, false, false },
        { "too much junk", join ({ frames (mpeg1, 5), junk (70000), frames (mpeg1, 5) }), 4, false, false },
        { "rate changes mid-file", join ({ frames (mpeg1, 5), frames (mpeg1At48k, 5) }), 4, false, false },
        { "Xing frame", join ({ frame (mpeg1, "Xing"), frames (mpeg1, 8) }), 9, true, false },
        { "Info frame", join ({ frame (mpeg1, "Info", 17), frames (mpeg1, 8) }), 9, true, false },
        { "VBRI frame", join ({ frame (mpeg1, "VBRI", 56), frames (mpeg1, 8) }), 9, true, false },
        { "tag too deep in the frame", join ({ frame (mpeg1, "Xing", 57), frames (mpeg1, 8) }), 9, false, false },
        { "MPEG-2 Layer III", frames (mpeg2, 12), 12, false, true },
        { "no frames", junk (5000), 0, false, false },
        { "empty", Bytes(), 0, false, false },
    };

    for (auto& c : cases)
    {
        auto file = temp.write ("case.mp3", c.bytes);
        auto scan = scanMpegFrames (file, 44100.0, -1);
        EXPECT_EQ (scan.frames, c.frames) << c.name;
        EXPECT_EQ (scan.vbrHeader, c.vbrHeader) << c.name;

        // Without a counted frame there is no kind to compare, so lsf and layer are left
        // unchecked.
        if (c.frames > 0)
        {
            EXPECT_EQ (scan.lsf, c.lsf) << c.name;
            EXPECT_EQ (scan.layer, 3) << c.name;
        }
    }
}

// A limit of 0 or more caps the count and -1 lifts the cap. A missing file gives a count of 0.
TEST (MpegScan, StopsAtTheLimit)
{
    TempFolder temp;
    auto file = temp.write ("a.mp3", frames (mpeg1, 50));
    EXPECT_EQ (scanMpegFrames (file, 44100.0, 2).frames, 2);
    EXPECT_EQ (scanMpegFrames (file, 44100.0, 0).frames, 0);
    EXPECT_EQ (scanMpegFrames (file, 44100.0, -1).frames, 50);
    EXPECT_EQ (scanMpegFrames (temp.file ("missing.mp3"), 44100.0, -1).frames, 0);
}
