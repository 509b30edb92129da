/*
 * Finds the frames of an MPEG audio stream by walking it header by header. parseMpegHeader turns
 * four bytes into a frame size, and scanFrames uses that size to jump to where the next header
 * must be, accepting a frame by what it finds there. Where the chain breaks, the scan moves on one
 * byte at a time until frames of the same stream resume. The public overloads share this walk and
 * differ in where the bytes come from and whether a map is filled in.
 */
#include "decoding/MpegScan.h"

#include <cstring>

namespace ovrinplayer::reader_detail
{
namespace
{
    // kbit/s by bit-rate index 1..14; rows: MPEG-1 L1, L2, L3; MPEG-2/2.5 L1; MPEG-2/2.5 L2 and L3.
    constexpr int bitRates[5][14] = {
        { 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
        { 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
        { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },
        { 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
        { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 }
    };

    // Indexed by the version bits, then the rate field. parseMpegHeader refuses version 1, so the
    // zero row is never used as a divisor.
    constexpr int sampleRates[4][3] = {
        { 11025, 12000, 8000 },  // MPEG-2.5
        { 0, 0, 0 },             // reserved
        { 22050, 24000, 16000 }, // MPEG-2
        { 44100, 48000, 32000 }  // MPEG-1
    };

    bool isTrailingTag (const juce::uint8* b)
    {
        return std::memcmp (b, "TAG", 3) == 0 || std::memcmp (b, "APET", 4) == 0 || std::memcmp (b, "LYRI", 4) == 0;
    }

    // A short read counts as failure, so callers don't go on with a partly filled buffer.
    bool readAt (juce::InputStream& in, juce::int64 pos, juce::uint8* dest, int numBytes)
    {
        return in.setPosition (pos) && in.read (dest, numBytes) == numBytes;
    }
} // namespace

juce::int64 id3v2TagLength (const juce::uint8 header[10], bool countFooter)
{
    if (std::memcmp (header, "ID3", 3) != 0)
        return 0;

    // The size is stored seven bits to a byte: size bytes 0, 0, 2, 1 give 2 × 128 + 1 = 257, so
    // the tag takes 267 bytes with its header.
    auto size = ((juce::int64) (header[6] & 0x7f) << 21) | ((header[7] & 0x7f) << 14) | ((header[8] & 0x7f) << 7) | (header[9] & 0x7f);
    return 10 + size + ((countFooter && (header[5] & 0x10) != 0) ? 10 : 0);
}

MpegHeader parseMpegHeader (const juce::uint8 bytes[4])
{
    MpegHeader h;
    auto b1 = bytes[1];
    auto b2 = bytes[2];
    auto version = (b1 >> 3) & 3;
    auto layerField = (b1 >> 1) & 3;
    auto rateField = (b2 >> 2) & 3;

    // The limits on b2 leave bit-rate indexes 1 to 14, which keeps the table lookup below within
    // its 14 columns. Index 0, free format, has no size to compute and is refused.
    if (bytes[0] != 0xff || b1 < 0xe0 || version == 1 || layerField == 0 || b2 < 16 || b2 > 239 || rateField == 3)
        return h;

    h.versionBits = version;
    h.layer = 4 - layerField;
    h.lsf = version != 3;
    h.sampleRate = sampleRates[version][rateField];

    auto row = h.lsf ? (h.layer == 1 ? 3 : 4) : h.layer - 1;
    auto bitRate = bitRates[row][(b2 >> 4) - 1] * 1000;
    auto padding = (b2 >> 1) & 1;

    if (h.layer == 1)
    {
        h.frameBytes = (12 * bitRate / h.sampleRate + padding) * 4;
        h.samplesPerFrame = 384;
    }
    else
    {
        auto lsfLayer3 = h.lsf && h.layer == 3;
        // MPEG-1 Layer III at 128000 bit/s and 44100 Hz gives 417 bytes, or 418 with padding.
        h.frameBytes = (lsfLayer3 ? 72 : 144) * bitRate / h.sampleRate + padding;
        h.samplesPerFrame = lsfLayer3 ? 576 : 1152;
    }

    return h;
}

int mpegBitRate (const juce::uint8 bytes[4])
{
    const auto h = parseMpegHeader (bytes);

    if (! h.isValid())
        return 0;

    const auto row = h.lsf ? (h.layer == 1 ? 3 : 4) : h.layer - 1;
    return bitRates[row][(bytes[2] >> 4) - 1] * 1000;
}

namespace
{
    MpegScan scanFrames (juce::InputStream& source, double sampleRate, juce::int64 frameLimit, MpegFrameMap* map, size_t maxRuns)
    {
        MpegScan result;
        juce::BufferedInputStream in (source, 65536);
        auto size = in.getTotalLength();
        juce::int64 p = 0;

        // Skips tags that stand one after another. A recognised tag is at least 10 bytes long, so
        // p moves on each time and the loop ends at the latest when fewer than 10 bytes remain.
        for (;;)
        {
            juce::uint8 tag[10];

            if (! readAt (in, p, tag, 10))
                break;

            auto length = id3v2TagLength (tag, true);

            if (length == 0)
                break;

            p += length;
        }

        // 384 is the smallest frame by sample count, so the limit covers 24 hours for any layer:
        // 9922501 frames at 44100 Hz.
        if (frameLimit < 0)
            frameLimit = 1 + (juce::int64) (sampleRate * 86400.0 / 384.0);

        if (p + 4 > size)
            return result;

        MpegHeader first;
        int resync = 0;

        while (result.frames < frameLimit && p + 4 <= size)
        {
            juce::uint8 bytes[4];

            if (! readAt (in, p, bytes, 4))
                break;

            auto h = parseMpegHeader (bytes);
            auto accept = false;
            auto q = p + h.frameBytes;

            // Later frames must match the first one, which keeps a chance sync pattern with
            // another rate or layer out of the count.
            if (h.isValid() && (result.frames == 0 || h.sameStreamAs (first)))
            {
                juce::uint8 next[4] = {};
                // A header alone is weak evidence, so what follows the frame decides. Before a tag
                // or the end of the file there is no next header to check, and the frame counts
                // only if others came before it. A frame reaching past the end of the file is left
                // out.
                auto haveNext = q < size - 3 && readAt (in, q, next, 4);

                if (haveNext && isTrailingTag (next))
                    accept = result.frames > 0;
                else if (q >= size - 3 && q <= size)
                    accept = result.frames > 0;
                else if (haveNext)
                {
                    auto following = parseMpegHeader (next);
                    accept = following.isValid() && following.sameStreamAs (h);
                }
            }

            if (accept)
            {
                if (result.frames == 0)
                {
                    first = h;
                    result.layer = h.layer;
                    result.lsf = h.lsf;

                    // The 57 start positions of a 4-byte mark exactly fill the 60 bytes, and the
                    // zero fill covers a short read. The marked frame is still counted here;
                    // callers take it off.
                    juce::uint8 side[60] = {};
                    in.setPosition (p + 4);
                    in.read (side, 60);

                    for (int i = 0; i <= 56 && ! result.vbrHeader; ++i)
                        result.vbrHeader = std::memcmp (side + i, "Xing", 4) == 0 || std::memcmp (side + i, "Info", 4) == 0 || std::memcmp (side + i, "VBRI", 4) == 0;
                }

                if (map != nullptr)
                {
                    // Must come before the count goes up: with an interval of 16, frames 0, 16 and
                    // 32 are stored.
                    if (result.frames % map->interval == 0)
                        map->offsets.push_back (p);

                    // A gap shows as a frame that doesn't start where the last run ended. Once
                    // maxRuns is reached, the last run is stretched across the gap instead.
                    if (map->runs.empty() || (map->runs.back().end != p && map->runs.size() < maxRuns))
                        map->runs.push_back ({ result.frames, p, q });
                    else
                        map->runs.back().end = q;
                }

                ++result.frames;
                p = q;
                resync = 0;
                continue;
            }

            if (std::memcmp (bytes, "TAG", 3) == 0 || std::memcmp (bytes, "APET", 4) == 0)
                break;

            // The budget is for one gap, since each accepted frame resets it. Giving up keeps the
            // frames counted so far.
            if (++resync > 65536)
                break;

            ++p;
        }

        return result;
    }
} // namespace

MpegScan scanMpegFrames (const juce::File& file, double sampleRate, juce::int64 frameLimit)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? scanFrames (in, sampleRate, frameLimit, nullptr, 0) : MpegScan();
}

MpegScan scanMpegFrames (const juce::File& file, double sampleRate, juce::int64 frameLimit, MpegFrameMap& map, size_t maxRuns)
{
    map.offsets.clear();
    map.runs.clear();
    juce::FileInputStream in (file);
    return in.openedOk() ? scanMpegFrames (in, sampleRate, frameLimit, map, maxRuns) : MpegScan();
}

MpegScan scanMpegFrames (juce::InputStream& in, double sampleRate, juce::int64 frameLimit, MpegFrameMap& map, size_t maxRuns)
{
    // An interval of 0 would divide by zero in the scan.
    map.interval = juce::jmax (1, map.interval);
    map.offsets.clear();
    map.runs.clear();
    return scanFrames (in, sampleRate, frameLimit, &map, juce::jmax ((size_t) 1, maxRuns));
}
} // namespace ovrinplayer::reader_detail
