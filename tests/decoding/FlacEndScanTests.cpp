/*
 * Builds small FLAC streams byte by byte and checks the scan that finds the sample at which such a
 * file ends. The helpers stack up: a coded number and a CRC-8 make a header, a header, body and
 * CRC-16 make a frame, and a stream description with frames makes a file image. The header tests
 * call the parser directly, while the end tests write images to a temporary folder, with -1
 * standing for no answer. Damage is made by patching offsets into a good image, so those tests
 * depend on the exact layout the helpers produce.
 */
#include "decoding/FlacEndScan.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

using namespace ovrintest;
using namespace ovrinplayer::reader_detail;

namespace
{
// The coded frame or sample number, like UTF-8 but up to 36 bits.
Bytes codedNumber (juce::int64 n)
{
    if (n < 0x80)
        return { (juce::uint8) n };

    int extra = 1;

    // With extra continuation bytes the form holds 6 * extra + (6 - extra) bits: 11 for one, 16
    // for two and 36 for six. A value equal to the limit needs one byte more, so 2048 takes three
    // in all.
    while (extra < 6 && n >= ((juce::int64) 1 << (6 * extra + (6 - extra))))
        ++extra;

    Bytes b ((size_t) extra + 1);

    // Filled from the back, six bits at a time, so that what is left in n belongs to the lead
    // byte. For 1000 the last byte is 0x80 | 40 = 0xa8 and 15 remains.
    for (int i = extra; i > 0; --i)
    {
        b[(size_t) i] = (juce::uint8) (0x80 | (n & 0x3f));
        n >>= 6;
    }

    // The shift leaves extra + 1 leading ones in the low byte and the cast drops the rest: 0xff00
    // >> 2 ends in 0xc0, which with the 15 left from 1000 gives 0xcf.
    b[0] = (juce::uint8) ((0xff00 >> (extra + 1)) | n);
    return b;
}

// What a test can vary in a frame header. Nothing derives blockBytes and rateBytes from the codes,
// so a code that calls for an explicit size or rate needs them filled in by hand. Tests fill the
// struct by position, so the order of the fields matters.
struct FrameSpec
{
    juce::int64 number = 0;
    int blockCode = 12; // 4096
    int rateCode = 9;   // 44.1 kHz
    bool variable = false;
    Bytes blockBytes {};
    Bytes rateBytes {};
};

// The CRC-8 covers all the bytes before it, so it is taken last. With a number below 128 and no
// extra bytes the header is six bytes long, the number at index 4 and the CRC at index 5, which
// the damage tests rely on.
Bytes frameHeader (const FrameSpec& f)
{
    ByteWriter w;
    w.u8 (0xff).u8 (f.variable ? 0xf9 : 0xf8).u8 ((f.blockCode << 4) | f.rateCode).u8 (0x18);
    w.raw (codedNumber (f.number)).raw (f.blockBytes).raw (f.rateBytes);
    w.u8 (flacCrc8 (w.bytes.data(), w.bytes.size()));
    return w.bytes;
}

// The marker and a STREAMINFO block, 42 bytes in all. 0x80 marks the block as the last one, so
// frames may follow at once. Its 34 bytes are 4 for the block sizes, 6 left at zero, 8 packed and
// another 16 left at zero.
Bytes streamStart (int minBlock, int maxBlock, juce::uint64 totalSamples)
{
    ByteWriter w;
    w.text ("fLaC").u8 (0x80).u8 (0).u8 (0).u8 (34);
    w.u16be (minBlock).u16be (maxBlock).zeros (6);
    // 44100 Hz, 2 channels, 16 bits, total samples (36 bits)
    juce::uint64 packed = ((juce::uint64) 44100 << 44) | ((juce::uint64) 1 << 41) | ((juce::uint64) 15 << 36) | (totalSamples & 0xfffffffffULL);
    w.u32be ((juce::uint32) (packed >> 32)).u32be ((juce::uint32) packed).zeros (16);
    return w.bytes;
}

// Declared ahead of its body because flacStream calls it; the default size may be given only once,
// so it stands here.
Bytes frame (const FrameSpec& f, size_t bodyBytes = 700);

// A stream of fixed 4096-sample frames.
Bytes flacStream (int numFrames)
{
    ByteWriter w;
    w.raw (streamStart (4096, 4096, (juce::uint64) numFrames * 4096));

    for (int i = 0; i < numFrames; ++i)
    {
        FrameSpec f;
        f.number = i;
        w.raw (frame (f));
    }

    return w.bytes;
}

// A whole frame: header, a body of zeros (which holds no sync code) and the CRC-16 footer.
Bytes frame (const FrameSpec& f, size_t bodyBytes)
{
    ByteWriter w;
    w.raw (frameHeader (f)).zeros (bodyBytes);
    auto crc = flacCrc16 (w.bytes.data(), w.bytes.size());
    w.u16be (crc);
    return w.bytes;
}

juce::int64 endOf (const TempFolder& temp, const Bytes& bytes)
{
    return findFlacEndSample (temp.write ("x.flac", bytes));
}
} // namespace

// The helpers seal their frames with these two functions, so a mistake in them would be built into
// the test data as well. Fixed check values catch that.
TEST (FlacEndScan, ChecksumsAreTheStandardOnes)
{
    auto* check = reinterpret_cast<const juce::uint8*> ("123456789");
    EXPECT_EQ (flacCrc8 (check, 9), 0xf4);
    EXPECT_EQ (flacCrc16 (check, 9), 0xfee8);
}

// A fixed-size stream multiplies the frame number by the minimum block size, so frame 3 with code
// 2 runs from 12288 to 12864. A variable one takes the number as the first sample itself.
TEST (FlacEndScan, ParsesFrameHeaders)
{
    const struct
    {
        FrameSpec spec;
        juce::int64 first, end;
    } cases[] = {
        { { 0, 1 }, 0, 192 },
        { { 3, 2 }, 3 * 4096, 3 * 4096 + 576 },
        { { 1, 5 }, 4096, 4096 + 4608 },
        { { 2, 6, 9, false, { 99 } }, 8192, 8192 + 100 },
        { { 2, 7, 9, false, { 0x0f, 0xff } }, 8192, 8192 + 4096 },
        { { 5, 8 }, 5 * 4096, 5 * 4096 + 256 },
        { { 5, 15 }, 5 * 4096, 5 * 4096 + 32768 },
        { { 7, 12, 12, false, {}, { 48 } }, 7 * 4096, 8 * 4096 },
        { { 7, 12, 13, false, {}, { 0xac, 0x44 } }, 7 * 4096, 8 * 4096 },
        { { 7, 12, 14, false, {}, { 0x11, 0x3a } }, 7 * 4096, 8 * 4096 },
        { { 1000, 12 }, 1000 * 4096, 1001 * 4096 },                                                        // two-byte number
        { { 123456789, 12, 9, true }, 123456789, 123456789 + 4096 },                                       // sample number
        { { (juce::int64) 1 << 35, 12, 9, true }, (juce::int64) 1 << 35, ((juce::int64) 1 << 35) + 4096 }, // seven bytes
    };

    for (auto& c : cases)
    {
        auto header = frameHeader (c.spec);
        // The parser gets a pointer without a length, so the buffer is padded to 16 bytes, the
        // longest a frame header can be.
        header.resize (16, 0);
        juce::int64 first = -1, end = -1;
        ASSERT_TRUE (parseFlacFrameHeader (header.data(), 4096, first, end)) << c.spec.number << " code " << c.spec.blockCode;
        EXPECT_EQ (first, c.first);
        EXPECT_EQ (end, c.end);
    }

    // A minimum block size below 2 counts as 1.
    auto header = frameHeader ({ 9 });
    header.resize (16, 0);
    juce::int64 first = -1, end = -1;
    ASSERT_TRUE (parseFlacFrameHeader (header.data(), 0, first, end));
    EXPECT_EQ (first, 9);
}

TEST (FlacEndScan, RefusesBadHeaders)
{
    // With fixCrc the checksum is made right again, so the refusal must come from the changed
    // field and not from the CRC. This has to happen before the padding, while the CRC is still
    // the last byte.
    auto withByte = [] (int index, juce::uint8 value, bool fixCrc) {
        auto h = frameHeader ({ 3 });
        h[(size_t) index] = value;

        if (fixCrc)
            h.back() = flacCrc8 (h.data(), h.size() - 1);

        h.resize (16, 0);
        return h;
    };

    const Bytes bad[] = {
        withByte (1, 0xfa, true),  // not a frame sync
        withByte (2, 0x09, true),  // block-size code 0
        withByte (2, 0xcf, true),  // sample-rate code 15
        withByte (3, 0xb8, true),  // channel code 11
        withByte (3, 0x16, true),  // sample-size code 3
        withByte (3, 0x19, true),  // reserved bit set
        withByte (4, 0x80, true),  // number starts with a continuation byte
        withByte (4, 0xff, true),  // number with eight leading ones
        withByte (4, 0x04, false), // CRC no longer matches
    };

    for (auto& h : bad)
    {
        juce::int64 first = 0, end = 0;
        EXPECT_FALSE (parseFlacFrameHeader (h.data(), 4096, first, end));
    }

    // A continuation byte out of range.
    auto twoByte = frameHeader ({ 1000 });
    // 1000 is coded as 0xcf 0xa8 at indexes 4 and 5, which puts the CRC at index 6. 0x40 lacks the
    // top bit that marks a continuation byte.
    twoByte[5] = 0x40;
    twoByte[6] = flacCrc8 (twoByte.data(), 6);
    twoByte.resize (16, 0);
    juce::int64 first = 0, end = 0;
    EXPECT_FALSE (parseFlacFrameHeader (twoByte.data(), 4096, first, end));
}

TEST (FlacEndScan, FindsTheLastChainedFrame)
{
    TempFolder temp;
    auto whole = flacStream (10);
    // The ten numbers are below 128, so the frames are equally long: 6 + 700 + 2 = 708 bytes. The
    // offsets counted back from the end rely on this.
    auto frameStride = frame ({ 9 }).size();
    auto lastHeader = whole.size() - frameStride;

    auto cutHeader = whole;
    cutHeader.resize (lastHeader + 3); // the last frame's header is damaged
    auto cutBody = whole;
    cutBody.resize (lastHeader + 400); // the last frame's header is whole, its body is not
    auto badCrc = whole;
    badCrc[lastHeader + 5] ^= 0x55; // the last frame's header CRC
    auto badFooter = whole;
    badFooter.back() ^= 0x01; // the last frame's CRC-16
    auto withTagV1 = whole;
    withTagV1.push_back ('T');
    withTagV1.push_back ('A');
    withTagV1.push_back ('G');
    withTagV1.resize (whole.size() + 128, ' ');

    Bytes withId3;
    {
        ByteWriter w;
        w.text ("ID3").u8 (3).u8 (0).u8 (0x10).u8 (0).u8 (0).u8 (1).u8 (0).zeros (128); // footer flag is not counted here
        w.raw (whole);
        withId3 = w.bytes;
    }

    Bytes gap;
    {
        // Frame 8 missing: frames 9 and 10 still chain.
        gap = whole;
        auto frame8 = gap.size() - 3 * frameStride;
        gap.erase (gap.begin() + (std::ptrdiff_t) frame8, gap.begin() + (std::ptrdiff_t) (frame8 + frameStride));
    }

    Bytes variable;
    {
        ByteWriter w;
        w.raw (streamStart (1000, 5000, 0));
        juce::int64 sample = 0;

        for (auto size : { 1000, 3000, 5000, 2000 })
        {
            // Block code 7 takes the size less one in two bytes, so 1000 becomes 0x03 0xe7. The
            // numbers are first samples, 0, 1000, 4000 and 9000, and the stream ends at 11000.
            w.raw (frame ({ sample, 7, 9, true, { (juce::uint8) ((size - 1) >> 8), (juce::uint8) ((size - 1) & 0xff) } }, 300));
            sample += size;
        }

        variable = w.bytes;
    }

    Bytes lonely = flacStream (1);
    Bytes notFlac = whole;
    notFlac[0] = 'X';
    Bytes firstNotStreamInfo = whole;
    firstNotStreamInfo[4] = 0x81;

    const struct
    {
        const char* name;
        Bytes bytes;
        juce::int64 end;
    } cases[] = {
        { "whole stream", whole, 10 * 4096 },
        { "cut into the last header", cutHeader, 9 * 4096 },
        { "cut into the last frame", cutBody, 9 * 4096 },
        { "last header's CRC wrong", badCrc, 9 * 4096 },
        { "last frame's CRC-16 wrong", badFooter, 9 * 4096 },
        { "ID3v1 tag after the last frame", withTagV1, 10 * 4096 },
        { "ID3v2 tag in front", withId3, 10 * 4096 },
        { "a frame missing before the last two", gap, 10 * 4096 },
        { "variable block sizes", variable, 11000 },
        { "a single frame", lonely, -1 },
        { "no fLaC marker", notFlac, -1 },
        { "first block not STREAMINFO", firstNotStreamInfo, -1 },
        { "header only", streamStart (4096, 4096, 0), -1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (endOf (temp, c.bytes), c.end) << c.name;

    EXPECT_EQ (findFlacEndSample (temp.file ("missing.flac")), -1);
}

TEST (FlacEndScan, LooksOnlyAtTheTail)
{
    TempFolder temp;
    // 600 frames of about 700 bytes: the last 256 KiB still hold hundreds of them.
    EXPECT_EQ (endOf (temp, flacStream (600)), 600 * 4096);

    // Frames only near the start, then 300 KiB of zeros: nothing in the tail.
    auto early = flacStream (5);
    // The five frames end at byte 3582, so the zeros push them wholly out of the last 256 KiB.
    early.resize (early.size() + 300 * 1024, 0);
    EXPECT_EQ (endOf (temp, early), -1);
}
