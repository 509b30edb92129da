/*
 * Builds small WAVE, RF64 and AIFF files in memory, byte by byte, and checks which of them the
 * container scan accepts and what frame size and data length it reports. The helpers at the top
 * make chunks and whole files, scan() runs the scanner over the bytes, and one table of cases
 * pairs a file with its expected outcome. Two further tests cover MPEG data inside a WAVE, which
 * depends on the file's name, and size fields that claim far more than the file holds.
 */
#include "decoding/ContainerScan.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

using namespace ovrintest;
using ovrinplayer::reader_detail::ContainerInfo;
using ovrinplayer::reader_detail::scanContainer;

namespace
{
struct ScanResult
{
    bool ok = false;
    ContainerInfo info;
};

ScanResult scan (const Bytes& bytes, bool mp3Name = false)
{
    // The stream reads the caller's bytes in place, without a copy. Their true count goes in as
    // the file size, which is what lets the scan clamp a chunk that claims more.
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    ScanResult r;
    r.ok = scanContainer (in, (juce::int64) bytes.size(), r.info, mp3Name);
    return r;
}

Bytes samples (size_t n) { return Bytes (n, 0x11); }

Bytes fmt16() { return riffChunk ("fmt ", waveFormat (1, 2, 44100, 16)); }
Bytes data (size_t n) { return riffChunk ("data", samples (n)); }

// The sub-format sits at byte 24 of the chunk: 16 bytes of plain format, 2 of extension size, 2 of
// valid bits and 4 of channel mask. With it the chunk is 40 bytes long; without it the chunk ends
// exactly where the sub-format would begin.
Bytes extensibleFormat (int subFormat, bool withSubFormat)
{
    ByteWriter w;
    w.raw (waveFormat (0xfffe, 2, 48000, 24, 6));

    if (withSubFormat)
        w.u16le (22).u16le (24).u32le (3).u16le (subFormat).zeros (14);
    else
        w.u16le (6).zeros (6); // a 24-byte chunk: no room for the sub-format

    return w.bytes;
}

// The 32-bit sizes are all ones, so the real ones must come from ds64. That chunk holds three
// 64-bit numbers and one 32-bit, hence 28 bytes, and its first number starts at byte 20 of the
// file. It is patched in last, little-endian, once the total length is known.
Bytes rf64 (bool withDs64, juce::uint64 dataSize, size_t dataBytes)
{
    ByteWriter w;
    w.id ("RF64").u32le (0xffffffff).id ("WAVE");

    if (withDs64)
        w.id ("ds64").u32le (28).u64le (0).u64le (dataSize).u64le (0).u32le (0);

    w.raw (fmt16()).id ("data").u32le (0xffffffff).raw (samples (dataBytes));
    auto& b = w.bytes;
    auto riffSize = (juce::uint64) b.size() - 8;

    if (withDs64)
        for (int i = 0; i < 8; ++i)
            b[20 + (size_t) i] = (juce::uint8) (riffSize >> (8 * i));

    return b;
}

Bytes adtl (const char* id, size_t size)
{
    ByteWriter list;
    list.id ("adtl").raw (riffChunk (id, Bytes (size, 1)));
    return riffChunk ("LIST", list.bytes);
}

Bytes aiff (const char* formType, const Bytes& comm, size_t payload = 64)
{
    // SSND opens with two 32-bit fields, offset and block size, before the samples. A payload of
    // 64 makes a chunk of 72 bytes, which is why the table expects 64 data bytes.
    ByteWriter ssnd;
    ssnd.u32be (0).u32be (0).raw (samples (payload));
    return aiffForm (formType, { aiffChunk ("COMM", comm), aiffChunk ("SSND", ssnd.bytes) });
}

// The format and data chunks count towards the total, so 4096 means 4094 empty ones after them.
// The table uses this to stand on both sides of the limit.
Bytes manyChunks (int total)
{
    std::vector<Bytes> chunks { fmt16(), data (16) };

    for (int i = 2; i < total; ++i)
        chunks.push_back (riffChunk ("junk", {}));

    return riffWave (chunks);
}

// A frame size of 0 stands for no usable PCM format and a data length of -1 for no data chunk
// found.
struct Case
{
    const char* name;
    Bytes bytes;
    bool mp3Name;
    bool ok;
    int bytesPerFrame;
    juce::int64 dataBytes;
};
} // namespace

TEST (ContainerScan, AcceptsAndRefusesByStructure)
{
    const auto big = (size_t) 2 * 1024 * 1024;
    const auto safeXml = juce::String ("<?xml version=\"1.0\"?><BWFXML><A x='1'/></BWFXML>");
    auto xmlChunk = [] (const juce::String& text) {
        return riffChunk ("iXML", Bytes (text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8()));
    };

    // The data chunk claims 1000 bytes, the file holds 100 of them.
    auto claimed = riffWave ({ fmt16() });
    ByteWriter cut;
    cut.raw (claimed).id ("data").u32le (1000).raw (samples (100));
    cut.bytes[4] = 0xff; // RIFF size larger than the file as well
    cut.bytes[5] = 0xff;

    // A file that is no container of these kinds is let through with nothing found, while a known
    // container that breaks a rule is refused. Limits come in pairs where possible: two channels
    // of 24 bits need 2 * 3 = 6 bytes a frame, so an alignment of 6 passes and 8 does not.
    const std::vector<Case> cases {
        { "plain PCM", riffWave ({ fmt16(), data (400) }), false, true, 4, 400 },
        { "data clamped to the file", cut.bytes, false, true, 4, 100 },
        { "odd chunk padded", riffWave ({ fmt16(), riffChunk ("odd ", Bytes (3, 7)), data (8) }), false, true, 4, 8 },
        { "no fmt", riffWave ({ data (400) }), false, false, 0, 400 },
        { "no data", riffWave ({ fmt16() }), false, false, 4, -1 },
        { "24-bit align 6", riffWave ({ riffChunk ("fmt ", waveFormat (1, 2, 44100, 24, 6)), data (60) }), false, true, 6, 60 },
        { "24-bit align 8", riffWave ({ riffChunk ("fmt ", waveFormat (1, 2, 44100, 24, 8)), data (64) }), false, false, 0, -1 },
        { "float", riffWave ({ riffChunk ("fmt ", waveFormat (3, 1, 48000, 32)), data (64) }), false, true, 4, 64 },
        { "12-bit", riffWave ({ riffChunk ("fmt ", waveFormat (1, 1, 48000, 12, 2)), data (64) }), false, false, 0, -1 },
        { "fmt shorter than 16", riffWave ({ riffChunk ("fmt ", Bytes (14, 1)), data (64) }), false, false, 0, -1 },
        { "extensible PCM", riffWave ({ riffChunk ("fmt ", extensibleFormat (1, true)), data (60) }), false, true, 6, 60 },
        { "extensible float", riffWave ({ riffChunk ("fmt ", extensibleFormat (3, true)), data (60) }), false, true, 6, 60 },
        { "extensible without sub-format", riffWave ({ riffChunk ("fmt ", extensibleFormat (1, false)), data (60) }), false, false, 0, -1 },
        { "9 channels", riffWave ({ riffChunk ("fmt ", waveFormat (1, 9, 44100, 16)), data (36) }), false, false, 0, -1 },
        { "2000 Hz", riffWave ({ riffChunk ("fmt ", waveFormat (1, 1, 2000, 16)), data (36) }), false, false, 0, -1 },
        { "768000 Hz", riffWave ({ riffChunk ("fmt ", waveFormat (1, 1, 768000, 16)), data (36) }), false, false, 0, -1 },
        { "MPEG in WAVE named mp3", riffWave ({ riffChunk ("fmt ", waveFormat (0x55, 2, 44100, 0, 1)), data (64) }), true, true, 0, 64 },
        { "MPEG in WAVE named wav", riffWave ({ riffChunk ("fmt ", waveFormat (0x55, 2, 44100, 0, 1)), data (64) }), false, false, 0, -1 },
        { "BW64", [] { auto b = pcmWave (2, 44100, 10); std::memcpy (b.data(), "BW64", 4); return b; }(), false, false, 0, -1 },
        { "RF64 with ds64", rf64 (true, 40, 40), false, true, 4, 40 },
        { "RF64 without ds64", rf64 (false, 0, 40), false, false, 0, -1 },
        { "other RIFF form", [] { auto b = pcmWave (2, 44100, 10); std::memcpy (b.data() + 8, "AVI ", 4); return b; }(), false, true, 0, -1 },
        { "shorter than 12 bytes", Bytes { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A' }, false, true, 0, -1 },
        { "not a container", Bytes (100, 0x42), false, true, 0, -1 },
        { "RIFF size leaves no chunk", [] { auto b = pcmWave (2, 44100, 10); b[4] = 4; b[5] = b[6] = b[7] = 0; return b; }(), false, false, 0, -1 },
        { "safe iXML", riffWave ({ fmt16(), xmlChunk (safeXml), data (8) }), false, true, 4, 8 },
        { "iXML with DOCTYPE", riffWave ({ fmt16(), xmlChunk ("<!DOCTYPE x [<!ENTITY a 'b'>]><x>&a;</x>"), data (8) }), false, false, 4, -1 },
        { "iXML over 1 MiB", riffWave ({ fmt16(), riffChunk ("iXML", Bytes (big, ' ')), data (8) }), false, false, 4, -1 },
        { "adtl ltxt 20 bytes", riffWave ({ fmt16(), adtl ("ltxt", 20), data (8) }), false, true, 4, 8 },
        { "adtl ltxt 19 bytes", riffWave ({ fmt16(), adtl ("ltxt", 19), data (8) }), false, false, 4, -1 },
        { "adtl labl 3 bytes", riffWave ({ fmt16(), adtl ("labl", 3), data (8) }), false, false, 4, -1 },
        { "smpl of 2 MiB", riffWave ({ fmt16(), riffChunk ("smpl", Bytes (big, 0)), data (8) }), false, false, 4, -1 },
        { "unknown chunk of 2 MiB", riffWave ({ fmt16(), riffChunk ("zzzz", Bytes (big, 0)), data (8) }), false, true, 4, 8 },
        { "4096 chunks", manyChunks (4096), false, true, 4, 16 },
        { "4097 chunks", manyChunks (4097), false, false, 4, 16 },
        { "AIFF", aiff ("AIFF", aiffCommon (2, 16, 16, 44100.0)), false, true, 4, 64 },
        { "AIFC sowt", aiff ("AIFC", aiffCommon (2, 16, 16, 44100.0, "sowt")), false, true, 4, 64 },
        { "AIFC fl32", aiff ("AIFC", aiffCommon (1, 16, 32, 96000.0, "fl32")), false, true, 4, 64 },
        { "AIFC compressed", aiff ("AIFC", aiffCommon (2, 16, 16, 44100.0, "ima4")), false, false, 0, -1 },
        { "AIFF at 2000 Hz", aiff ("AIFF", aiffCommon (2, 16, 16, 2000.0)), false, false, 0, -1 },
        { "AIFF 9 channels", aiff ("AIFF", aiffCommon (9, 16, 16, 44100.0)), false, false, 0, -1 },
        { "AIFF without COMM", aiffForm ("AIFF", { aiffChunk ("SSND", Bytes (72, 0)) }), false, false, 0, 64 },
        { "AIFF without SSND", aiffForm ("AIFF", { aiffChunk ("COMM", aiffCommon (2, 16, 16, 44100.0)) }), false, false, 4, -1 },
        { "AIFF short cate", aiffForm ("AIFF", { aiffChunk ("COMM", aiffCommon (2, 16, 16, 44100.0)), aiffChunk ("cate", Bytes (3, 0)), aiffChunk ("SSND", Bytes (72, 0)) }), false, false, 4, -1 },
    };

    for (auto& c : cases)
    {
        auto r = scan (c.bytes, c.mp3Name);
        EXPECT_EQ (r.ok, c.ok) << c.name;

        // For a refused file just the verdict is compared; the numbers listed in its row are not
        // checked.
        if (c.ok)
        {
            EXPECT_EQ (r.info.bytesPerFrame, c.bytesPerFrame) << c.name;
            EXPECT_EQ (r.info.dataBytes, c.dataBytes) << c.name;
        }
    }
}

TEST (ContainerScan, MpegInWaveIsNotedOnlyForMp3Names)
{
    // Another MPEG format tag than the 0x55 of the table, accepted the same way. Compressed data
    // has no fixed bytes per frame, so that field stays 0.
    auto file = riffWave ({ riffChunk ("fmt ", waveFormat (0x50, 2, 32000, 0, 1)), data (64) });
    auto named = scan (file, true);
    EXPECT_TRUE (named.ok);
    EXPECT_TRUE (named.info.mpegInWave);
    EXPECT_EQ (named.info.bytesPerFrame, 0);

    auto pcm = scan (pcmWave (2, 44100, 10), true);
    EXPECT_TRUE (pcm.ok);
    EXPECT_FALSE (pcm.info.mpegInWave);
}

TEST (ContainerScan, HostileSizesStayBounded)
{
    // Every size field at its largest: nothing may be read past the file or allocated for it.
    ByteWriter w;
    w.id ("RIFF").u32le (0xffffffff).id ("WAVE").raw (fmt16());
    w.id ("iXML").u32le (0xffffffff).text ("<a>");
    EXPECT_TRUE (scan (w.bytes).ok == false);

    // The sizes are nested here: a label inside the list claims more than the list, and the list
    // more than the file.
    ByteWriter list;
    list.id ("RIFF").u32le (0xffffffff).id ("WAVE").raw (fmt16()).id ("LIST").u32le (0xfffffff0).id ("adtl");
    list.id ("labl").u32le (0xffffffff);
    EXPECT_FALSE (scan (list.bytes).ok);

    // The 64-bit sizes are all ones as well, which would turn into -1 if taken as signed.
    ByteWriter ds64;
    ds64.id ("RF64").u32le (0xffffffff).id ("WAVE").id ("ds64").u32le (0xfffffff0).u64le (~(juce::uint64) 0).u64le (~(juce::uint64) 0).u64le (0).u32le (0);
    EXPECT_FALSE (scan (ds64.bytes).ok);
}
