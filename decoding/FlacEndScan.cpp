/*
 * Judges FLAC files by their raw bytes, without decoding any audio. flacLayoutIsSound walks the
 * metadata blocks from the marker and then looks for a frame header, while findFlacEndSample
 * searches the end of the file backwards for two frames that join up. Both depend on
 * findMetadataStart for the marker and on parseFlacFrameHeader to tell real headers from chance
 * bytes. The offset that flacLayoutIsSound reports in staleSeekTable is in the form
 * openWithBlockAsPadding takes as blockHeader. Each function opens its own stream on the file, so
 * calls share only the constant CRC table.
 */
#include "decoding/FlacEndScan.h"

#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace ovrinplayer::reader_detail
{
namespace
{
    constexpr juce::int64 tailBytes = 262144;
    constexpr size_t maxCandidates = 4096;
    constexpr int maxIncompleteFrames = 16;
    constexpr int maxMetadataBlocks = 100000;
    constexpr int frameSearchBytes = 65536;

    struct Crc16Table
    {
        // Entry i is the CRC-16 of the single byte i, highest bit first with polynomial 0x8005.
        // For i = 1, seven shifts turn 0x0100 into 0x8000 and the eighth gives 0x8005.
        Crc16Table()
        {
            for (int i = 0; i < 256; ++i)
            {
                auto crc = (juce::uint16) (i << 8);

                for (int bit = 0; bit < 8; ++bit)
                    crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);

                values[i] = crc;
            }
        }

        juce::uint16 update (juce::uint16 crc, juce::uint8 byte) const noexcept
        {
            // Feeding a CRC's own two bytes, high byte first, after the data it covers brings the
            // value to 0; frameIsComplete relies on this.
            return (juce::uint16) ((crc << 8) ^ values[((crc >> 8) ^ byte) & 0xff]);
        }

        juce::uint16 values[256];
    };

    const Crc16Table& crc16Table()
    {
        static const Crc16Table table;
        return table;
    }

    // A frame is complete when its CRC-16 closes where the next frame, a trailing ID3v1 tag or
    // the file ends; a cut-off last frame has its header but not its footer.
    bool frameIsComplete (const juce::uint8* data, juce::int64 length, juce::int64 start)
    {
        auto& table = crc16Table();
        // Requiring the tag to lie past start also keeps the comparison inside the buffer when it
        // holds fewer than 128 bytes.
        auto hasTagV1 = length - 128 > start && std::memcmp (data + length - 128, "TAG", 3) == 0;
        juce::uint16 crc = 0;

        for (auto p = start; p < length;)
        {
            crc = table.update (crc, data[p++]);

            // A zero can turn up by chance inside a frame, so it counts only if one of the endings
            // below follows; otherwise the scan goes on.
            if (crc != 0 || p - start < 8)
                continue;

            if (p == length || (hasTagV1 && p == length - 128))
                return true;

            if (p + 1 < length && data[p] == 0xff && (data[p + 1] & 0xfe) == 0xf8)
                return true;
        }

        return false;
    }

    /** Where the decoder library finds the stream's metadata, just past its marker: it passes
        over junk and ID3v2 tags to the first "fLaC", and takes a frame sync met before it as a
        stream without metadata. -1 where it finds none.
    */
    juce::int64 findMetadataStart (juce::InputStream& source)
    {
        if (! source.setPosition (0))
            return -1;

        // Buffering reads ahead, so the position of source is unpredictable afterwards and callers
        // must seek before they read.
        juce::BufferedInputStream in (source, 4096);
        static constexpr juce::uint8 marker[] = { 'f', 'L', 'a', 'C' };
        static constexpr juce::uint8 tag[] = { 'I', 'D', '3' };
        size_t matched = 0, tagMatched = 0;
        int cached = -1;

        const auto next = [&]() -> int {
            if (cached >= 0)
                return std::exchange (cached, -1);

            juce::uint8 b = 0;
            return in.read (&b, 1) == 1 ? b : -1;
        };

        while (matched < std::size (marker))
        {
            const auto x = next();

            if (x < 0)
                return -1;

            if (x == marker[matched])
            {
                ++matched;
                tagMatched = 0;
                continue;
            }

            // Reached when the byte straight after a skipped ID3v2 tag is not an 'f'. It also
            // keeps the index into tag within its three bytes.
            if (tagMatched >= std::size (tag))
                return -1;

            if (x == tag[tagMatched])
            {
                matched = 0;

                if (++tagMatched == std::size (tag))
                {
                    // After "ID3" come two version bytes, one of flags and four of size with 7
                    // bits each: 00 00 02 01 means 2 * 128 + 1 = 257 bytes to skip.
                    juce::uint8 header[7];

                    if (in.read (header, 7) != 7)
                        return -1;

                    const auto size = ((header[3] & 0x7f) << 21) | ((header[4] & 0x7f) << 14) | ((header[5] & 0x7f) << 7) | (header[6] & 0x7f);

                    if (in.getPosition() + size > in.getTotalLength() || ! in.setPosition (in.getPosition() + size))
                        return -1;
                }

                continue;
            }

            tagMatched = 0;

            if (x == 0xff)
            {
                const auto y = next();

                // The second 0xff may itself begin a sync, so it is put back; 0xff followed by
                // 0xf8 or 0xf9 is the sync that ends the search.
                if (y == 0xff)
                    cached = y;
                else if (y >= 0 && (y >> 1) == 0x7c)
                    return -1;
            }

            matched = 0;
        }

        return in.getPosition();
    }

    // A header found in the tail, stored under its first sample; end is one past its last sample.
    struct ListedFrame
    {
        juce::int64 end;
        juce::int64 offset; // in the tail
    };
} // namespace

// CRC-8 with polynomial 0x07 and a start value of 0: the single byte 0x01 gives 0x07, and no bytes
// give 0.
juce::uint8 flacCrc8 (const juce::uint8* bytes, size_t length)
{
    juce::uint8 crc = 0;

    for (size_t i = 0; i < length; ++i)
    {
        crc ^= bytes[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }

    return crc;
}

// Over a whole frame including its footer the result is 0; over the frame without it, the result
// is the footer's value.
juce::uint16 flacCrc16 (const juce::uint8* bytes, size_t length)
{
    auto& table = crc16Table();
    juce::uint16 crc = 0;

    for (size_t i = 0; i < length; ++i)
        crc = table.update (crc, bytes[i]);

    return crc;
}

bool parseFlacFrameHeader (const juce::uint8* b, int minBlockSize, juce::int64& firstSample, juce::int64& endSample)
{
    // The lowest bit of b[1] is left out of the test because it tells fixed from variable block
    // sizes, which is read further down.
    if (b[0] != 0xff || (b[1] & 0xfe) != 0xf8 || (b[3] & 1) != 0)
        return false;

    auto blockCode = b[2] >> 4;
    auto rateCode = b[2] & 15;

    // These are reserved or invalid codes; b[2] <= 15 means block size code 0. Turning them away
    // early spares most chance syncs the CRC.
    if (b[2] <= 15 || rateCode == 15 || (b[3] >> 4) > 10 || ((b[3] >> 1) & 7) == 3)
        return false;

    // The frame or sample number, coded like UTF-8 but up to 7 bytes.
    auto lead = b[4];
    // Counts the leading one bits, which give the length in bytes. One alone marks a continuation
    // byte and eight is 0xff, so neither can lead. The bytes c4 80 give extra = 2 and (4 << 6) | 0
    // = 256.
    int extra = 0;

    while (extra < 8 && (lead & (0x80 >> extra)) != 0)
        ++extra;

    if (extra == 1 || extra == 8)
        return false;

    auto numBytes = extra == 0 ? 1 : extra;
    juce::int64 number = extra == 0 ? lead : (lead & (0x7f >> extra));

    for (int i = 1; i < numBytes; ++i)
    {
        auto c = b[4 + i];

        if (c < 0x80 || c > 0xbf)
            return false;

        number = (number << 6) | (c & 0x3f);
    }

    auto pos = 4 + numBytes;
    juce::int64 blockSize = 0;

    // Codes 6 and 7 store the size less one in one or two bytes after the number. The others are
    // computed: code 5 gives 576 << 3 = 4608, code 12 gives 256 << 4 = 4096.
    if (blockCode == 6)
        blockSize = b[pos++] + 1;
    else if (blockCode == 7)
    {
        blockSize = ((b[pos] << 8) | b[pos + 1]) + 1;
        pos += 2;
    }
    else if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = (juce::int64) 576 << (blockCode - 2);
    else
        blockSize = (juce::int64) 256 << (blockCode - 8);

    // The rate itself is not needed, but its bytes must be passed over to reach the CRC.
    if (rateCode == 12)
        pos += 1;
    else if (rateCode == 13 || rateCode == 14)
        pos += 2;

    // The longest header takes 4 + 7 + 2 + 2 = 15 bytes, so its CRC is at b[15] at the latest,
    // hence the 16 bytes callers must supply. The two outputs are untouched on failure.
    if (pos > 15 || flacCrc8 (b, (size_t) pos) != b[pos])
        return false;

    // Fixed-size streams number frames, not samples: frame 10 with blocks of 4096 starts at sample
    // 40960. Using the stream's size rather than this frame's keeps a shorter last frame in place.
    auto fixedBlocks = (b[1] & 1) == 0;
    firstSample = fixedBlocks ? number * juce::jmax (1, minBlockSize) : number;
    endSample = firstSample + blockSize;
    return true;
}

bool flacLayoutIsSound (const juce::File& file, juce::int64& staleSeekTable)
{
    staleSeekTable = -1;
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    auto fileSize = in.getTotalLength();

    // Checked where the decoder finds the marker, which need not be at the start.
    auto pos = findMetadataStart (in);

    if (pos < 0)
        return true;

    // A block that runs past the end would have the decoder take audio for metadata.
    auto last = false;
    juce::uint8 minBlock[2] = {};
    juce::uint64 furthestSeekPoint = 0;
    juce::int64 seekTable = -1;

    // Blocks may be empty and advance pos by just 4 bytes, so the count is capped to bound the
    // work on a damaged file.
    for (int blocks = 0; ! last; ++blocks)
    {
        juce::uint8 header[4];

        if (blocks >= maxMetadataBlocks || ! in.setPosition (pos) || in.read (header, 4) != 4)
            return false;

        // The first block is STREAMINFO, which opens with the minimum block size.
        if (blocks == 0 && in.read (minBlock, 2) != 2)
            return false;

        last = (header[0] & 0x80) != 0;
        const auto length = (header[1] << 16) | (header[2] << 8) | header[3];

        if ((header[0] & 0x7f) == 3 && pos + 4 + length <= fileSize && in.setPosition (pos + 4))
        {
            seekTable = pos;

            // Seek points of 18 bytes: sample number, byte offset from the first frame, samples.
            for (int i = 0; i + 18 <= length; i += 18)
            {
                juce::uint8 point[18];

                if (in.read (point, 18) != 18)
                    return false;

                if (juce::ByteOrder::bigEndianInt64 (point) != ~(juce::uint64) 0) // not a placeholder
                    furthestSeekPoint = juce::jmax (furthestSeekPoint, juce::ByteOrder::bigEndianInt64 (point + 8));
            }
        }

        pos += 4 + length;

        if (pos > fileSize)
            return false;
    }

    // pos is now where the first frame should be, the base of the seek offsets. With 1000 bytes
    // left, an offset of 999 is accepted and 1000 makes the table stale.
    if (seekTable >= 0 && furthestSeekPoint >= (juce::uint64) (fileSize - pos))
        staleSeekTable = seekTable;

    // Decoders resynchronise past junk, so the first frame may lie a little further on.
    auto available = (int) juce::jmin ((juce::int64) frameSearchBytes, fileSize - pos);
    // The 16 extra zero bytes let a header be parsed at the very last position without reading
    // outside the buffer.
    juce::HeapBlock<juce::uint8> bytes ((size_t) available + 16, true);

    if (available <= 0 || ! in.setPosition (pos) || in.read (bytes.get(), available) != available)
        return false;

    auto minBlockSize = (minBlock[0] << 8) | minBlock[1];

    for (int i = 0; i < available; ++i)
    {
        juce::int64 first = 0, end = 0;

        if (bytes[i] == 0xff && parseFlacFrameHeader (bytes.get() + i, minBlockSize, first, end))
            return true;
    }

    return false;
}

juce::int64 findFlacEndSample (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return -1;

    auto fileSize = in.getTotalLength();
    // Steps back over the marker; a failed search gives -5, which the test below rejects.
    const auto start = findMetadataStart (in) - 4;
    // Marker, block header and STREAMINFO take 4 + 4 + 34 bytes.
    juce::uint8 info[42] = {};

    if (start < 0 || ! in.setPosition (start) || in.read (info, 42) != 42 || std::memcmp (info, "fLaC", 4) != 0 || (info[4] & 0x7f) != 0)
        return -1;

    auto minBlockSize = (info[8] << 8) | info[9];
    auto tailStart = juce::jmax (start + 42, fileSize - tailBytes);
    auto tailLength = fileSize - tailStart;

    if (tailLength < 16)
        return -1;

    juce::HeapBlock<juce::uint8> tail ((size_t) tailLength);

    if (! in.setPosition (tailStart) || in.read (tail.get(), (int) tailLength) != (int) tailLength)
        return -1;

    // first sample -> the frames found so far, later frames first
    std::unordered_map<juce::int64, ListedFrame> frames;
    frames.reserve (maxCandidates);
    size_t listed = 0;
    int incomplete = 0;

    // Going backwards, a frame's successor is already listed when the frame is met. With 40960 to
    // 45056 listed, a frame ending at 40960 finds it, and 45056 is returned if the later frame's
    // CRC closes.
    for (auto i = tailLength - 16; i >= 0; --i)
    {
        if (tail[i] != 0xff)
            continue;

        juce::int64 first = 0, end = 0;

        if (! parseFlacFrameHeader (tail.get() + i, minBlockSize, first, end))
            continue;

        auto chained = frames.find (end);

        if (chained != frames.end())
        {
            if (frameIsComplete (tail.get(), tailLength, chained->second.offset))
                return chained->second.end;

            // Each failed check may read to the end of the tail, so their number is limited.
            if (++incomplete > maxIncompleteFrames)
                return -1;

            frames.erase (chained);
        }

        if (listed < maxCandidates)
        {
            // emplace keeps an existing entry, so of two headers with the same first sample the
            // one later in the file stays.
            frames.emplace (first, ListedFrame { end, i });
            ++listed;
        }
    }

    return -1;
}
namespace
{
    /** Forwards a file's bytes with one of them replaced. */
    class PatchedFileStream : public juce::InputStream
    {
    public:
        PatchedFileStream (const juce::File& file, juce::int64 at, juce::uint8 value)
            : in (file)
            , patchAt (at)
            , patchValue (value)
        {
        }

        bool openedOk() const { return in.openedOk(); }

        juce::int64 getTotalLength() override { return in.getTotalLength(); }
        bool isExhausted() override { return in.isExhausted(); }
        juce::int64 getPosition() override { return in.getPosition(); }
        bool setPosition (juce::int64 position) override { return in.setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto start = in.getPosition();
            const auto got = in.read (destination, maxBytes);

            // The position was taken before the read moved it. With patchAt 100, a read of 50
            // bytes from 80 changes index 20.
            if (got > 0 && patchAt >= start && patchAt < start + got)
                static_cast<juce::uint8*> (destination)[patchAt - start] = patchValue;

            return got;
        }

    private:
        juce::FileInputStream in;
        juce::int64 patchAt;
        juce::uint8 patchValue;
    };
} // namespace

std::unique_ptr<juce::InputStream> openWithBlockAsPadding (const juce::File& file, juce::int64 blockHeader)
{
    // Holds the last-block flag in its top bit and the type below: 0x83 is served as 0x81, and
    // 0x03 as 0x01. The file on disk is not changed.
    juce::uint8 type = 0;

    {
        juce::FileInputStream in (file);

        if (! in.openedOk() || ! in.setPosition (blockHeader) || in.read (&type, 1) != 1)
            return {};
    }

    // Padding is block type 1; the flag of the last block stays as it was.
    auto stream = std::make_unique<PatchedFileStream> (file, blockHeader, (juce::uint8) ((type & 0x80) | 1));
    return stream->openedOk() ? std::move (stream) : nullptr;
}
} // namespace ovrinplayer::reader_detail
