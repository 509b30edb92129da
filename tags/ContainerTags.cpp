/*
 * Finds titles, artists, albums and pictures by walking the structure of FLAC, RIFF or AIFF, Ogg
 * and MP4 files. The walkers read small headers through the TagSource, step from one declared size
 * to the next, and load a body only when its type is wanted. Vorbis comments, FLAC pictures and
 * ID3 tags go on to their own parsers, while INFO lists and MP4 items are decoded here into the
 * shared source.info, where a text field is filled only while it is empty. A walk that meets a
 * damaged header stops and keeps what it found before.
 */
#include "ContainerTags.h"

#include "Id3Tags.h"
#include "TagText.h"
#include "VorbisComment.h"

#include <cstring>
#include <limits>

namespace ovrinplayer::tag_detail
{
namespace
{
    // The cast to 32 bits comes before the shift because a byte is promoted to a signed int, where
    // a top byte of 0x80 or more shifted by 24 would not fit.
    juce::uint32 littleEndian32 (const juce::uint8* b)
    {
        return ((juce::uint32) b[3] << 24) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[1] << 8) | b[0];
    }

    juce::uint32 bigEndian32 (const juce::uint8* b)
    {
        return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3];
    }

    const juce::uint8* bytesOf (const juce::MemoryBlock& block)
    {
        return static_cast<const juce::uint8*> (block.getData());
    }

    //==============================================================================
    void parseInfoList (TagSource& source, const juce::uint8* bytes, size_t size)
    {
        auto& info = source.info;
        size_t pos = 0;

        // The checks below never let pos pass size, so this unsigned subtraction cannot wrap round
        // to a huge number.
        while (size - pos >= 8)
        {
            auto* id = bytes + pos;
            const size_t chunkSize = littleEndian32 (bytes + pos + 4);
            pos += 8;

            if (chunkSize > size - pos)
                return;

            auto* data = bytes + pos;
            pos += chunkSize;

            // The first non-empty value wins: a repeated chunk, or one whose field an earlier tag
            // has filled, is stepped over.
            if (std::memcmp (id, "INAM", 4) == 0 && info.title.isEmpty())
                TagSource::fill (info.title, decodeTagText (data, chunkSize, -1));
            else if (std::memcmp (id, "IART", 4) == 0 && info.artist.isEmpty())
                TagSource::fill (info.artist, decodeTagText (data, chunkSize, -1));
            else if (std::memcmp (id, "IPRD", 4) == 0 && info.album.isEmpty())
                TagSource::fill (info.album, decodeTagText (data, chunkSize, -1));

            // Chunks start at even offsets, and the padding byte is not part of the declared size:
            // a chunk of 5 bytes takes 8 + 5 + 1 = 14. The last chunk may end without its padding.
            if ((chunkSize & 1) != 0)
            {
                if (pos >= size)
                    return;

                ++pos;
            }
        }
    }

    //==============================================================================
    /** One MP4 box: where its body starts and how long it is. */
    struct Box
    {
        char type[4];
        juce::int64 body;
        juce::int64 size;
    };

    /** Reads the header of the box at pos, which must lie inside [pos, end). */
    bool readBox (TagSource& source, juce::int64 pos, juce::int64 end, Box& box)
    {
        juce::uint8 header[16];

        // A header with its 64-bit size is one step, as a short one is.
        const auto available = juce::jmin ((juce::int64) 16, end - pos);

        // Fewer than 8 bytes left is also the normal end of a walk, since the callers loop until
        // this returns false. A pos beyond end gives a negative count and stops here too.
        if (available < 8 || ! source.readAt (pos, header, available))
            return false;

        juce::int64 boxSize = bigEndian32 (header);
        juce::int64 headerSize = 8;

        // A 32-bit size of 1 means that the real size follows as 64 bits after the type, which
        // makes the header 16 bytes long.
        if (boxSize == 1)
        {
            if (available < 16)
                return false;

            auto large = ((juce::uint64) bigEndian32 (header + 8) << 32) | bigEndian32 (header + 12);

            // A larger value would turn negative in the signed cast below.
            if (large > (juce::uint64) std::numeric_limits<juce::int64>::max())
                return false;

            boxSize = (juce::int64) large;
            headerSize = 16;
        }
        else if (boxSize == 0)
        {
            boxSize = end - pos; // runs to the end of the enclosing box
        }

        // The declared size includes the header. Refusing one smaller than that makes each step
        // move forward by at least 8 bytes, so the walks end, and the other bound keeps a box
        // inside its parent. A box of 24 bytes at 100 gets body 108 and size 16, and the next one
        // starts at 124.
        if (boxSize < headerSize || boxSize > end - pos)
            return false;

        std::memcpy (box.type, header + 4, 4);
        box.body = pos + headerSize;
        box.size = boxSize - headerSize;
        return true;
    }

    /** Finds the first box of the given type among the boxes filling [start, end). */
    bool findBox (TagSource& source, juce::int64 start, juce::int64 end, const char* type, Box& found)
    {
        // The found box also carries the walk from one box to the next, so after a failed search
        // it may hold the last box read and must not be used.
        for (auto pos = start; readBox (source, pos, end, found); pos = found.body + found.size)
            if (std::memcmp (found.type, type, 4) == 0)
                return true;

        return false;
    }

    // Reads the value of one list item, which lies in a "data" box inside it. With a field the
    // value is text for that field; with a null field it is a picture.
    void readMp4Item (TagSource& source, const Box& item, juce::String* field)
    {
        Box data;

        if (! findBox (source, item.body, item.body + item.size, "data", data) || data.size < 8)
            return;

        // The body of a data box starts with 8 bytes of type and locale, and the value follows
        // them.
        const auto payload = data.body + 8;
        const auto payloadSize = data.size - 8;

        if (field != nullptr)
        {
            juce::MemoryBlock text;

            // Longer text is cut at 65536 bytes, whereas a picture over its limit is left out
            // whole below, as part of one would be of no use.
            if (field->isEmpty() && source.readBlock (payload, juce::jmin (payloadSize, (juce::int64) 65536), text))
                TagSource::fill (*field, decodeTagText (bytesOf (text), text.getSize(), 3));

            return;
        }

        if (payloadSize < 1 || payloadSize > (juce::int64) TagSource::maxPictureBytes || source.info.pictureFinal)
            return;

        juce::MemoryBlock picture;

        if (source.readBlock (payload, payloadSize, picture))
            source.offerFinalPicture (picture.getData(), picture.getSize());
    }
} // namespace

//==============================================================================
void parseFlacBlocks (TagSource& source, juce::int64 position)
{
    juce::MemoryBlock body;

    while (source.length - position >= 4)
    {
        juce::uint8 header[4];

        if (! source.readAt (position, header, 4))
            return;

        // The top bit of the first byte marks the last block, the other seven give the type, and
        // the next three bytes the length. The bytes 84 00 01 00 are a last block of type 4 with
        // 256 bytes.
        const bool last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7f;
        const juce::int64 blockSize = ((juce::int64) header[1] << 16) | ((juce::int64) header[2] << 8) | header[3];
        const auto bodyStart = position + 4;

        if (blockSize > source.length - bodyStart)
            return;

        // Type 4 is a Vorbis comment and type 6 a picture. The picture flags are tested again for
        // each block, so once a final picture is held the later ones are skipped without reading
        // their bodies.
        if (type == 4 || (type == 6 && source.info.wantPicture && ! source.info.pictureFinal))
        {
            if (! source.readBlock (bodyStart, blockSize, body))
                return;

            if (type == 4)
                parseVorbisComment (source, bytesOf (body), body.getSize());
            else
                parseFlacPicture (source, bytesOf (body), body.getSize());
        }

        if (last)
            return;

        position = bodyStart + blockSize;
    }
}

void parseRiffChunks (TagSource& source, bool bigEndian)
{
    // The first chunk comes after the 12 bytes of form identifier, size and form type.
    juce::int64 pos = 12;
    juce::MemoryBlock body;

    while (source.length - pos >= 8)
    {
        juce::uint8 header[8];

        if (! source.readAt (pos, header, 8))
            return;

        // Held in 64 bits, so that a size near 4 GB neither turns negative nor overflows when it
        // is added to the position.
        const juce::int64 size = bigEndian ? bigEndian32 (header + 4) : littleEndian32 (header + 4);
        const auto bodyStart = pos + 8;

        if (std::memcmp (header, "id3 ", 4) == 0 || std::memcmp (header, "ID3 ", 4) == 0)
        {
            // A tag that is too large or runs past the end is passed over rather than ending the
            // walk, since an INFO list may still follow it.
            if (size <= TagSource::maxReadBytes && size <= source.length - bodyStart && source.readBlock (bodyStart, size, body))
                parseId3v2 (source, bytesOf (body), body.getSize());
        }
        else if (! bigEndian && std::memcmp (header, "LIST", 4) == 0 && size >= 4)
        {
            juce::uint8 listType[4];

            // The size of a LIST counts its 4-byte list type, which is not part of the sub-chunks;
            // hence the 4 added to the limit and taken off the read.
            if (source.readAt (bodyStart, listType, 4) && std::memcmp (listType, "INFO", 4) == 0
                && size <= TagSource::maxReadBytes + 4 && source.readBlock (bodyStart + 4, size - 4, body))
                parseInfoList (source, bytesOf (body), body.getSize());
        }

        // An odd size is followed by one padding byte. A size that reaches past the end makes the
        // remaining length negative, which ends the loop.
        pos = bodyStart + size + (size & 1);
    }
}

void parseOgg (TagSource& source)
{
    constexpr size_t maxPacketBytes = 33554432;

    juce::int64 pos = 0;
    bool haveSerial = false;
    juce::uint32 serial = 0;
    int packetIndex = 0; // the packet that the next lacing value belongs to
    juce::MemoryBlock packet;
    size_t packetSize = 0;
    // The largest page body: 255 segments of up to 255 bytes each.
    juce::HeapBlock<juce::uint8> page (65025);

    while (source.length - pos >= 27)
    {
        juce::uint8 header[27];

        if (! source.readAt (pos, header, 27) || std::memcmp (header, "OggS", 4) != 0)
            return;

        const auto pageSerial = littleEndian32 (header + 14);
        const int segments = header[26];
        juce::uint8 table[255];

        if (! source.readAt (pos + 27, table, segments))
            return;

        juce::int64 bodySize = 0;

        for (int i = 0; i < segments; ++i)
            bodySize += table[i];

        const auto bodyStart = pos + 27 + segments;

        if (bodySize > source.length - bodyStart)
            return;

        // Moved on before the stream is checked, so that the continue below goes to the next page
        // instead of reading this one again.
        pos = bodyStart + bodySize;

        if (! haveSerial)
        {
            haveSerial = true;
            serial = pageSerial;
        }
        else if (pageSerial != serial)
        {
            continue;
        }

        // Only the second packet is kept, so the body of a page holding none of it is not read.
        bool holdsComment = false;
        {
            // Counts ahead on a copy by the same rule as the copying loop below. The two must
            // agree, or that loop would copy from a page buffer that was never filled.
            int index = packetIndex;

            for (int i = 0; i < segments && index <= 1; ++i)
            {
                if (index == 1 && table[i] > 0)
                    holdsComment = true;

                if (table[i] < 255)
                    ++index;
            }
        }

        if (holdsComment && ! source.readAt (bodyStart, page.get(), bodySize))
            return;

        size_t offset = 0;

        for (int i = 0; i < segments; ++i)
        {
            const size_t lace = table[i];

            if (packetIndex == 1 && lace > 0)
            {
                if (packetSize + lace > maxPacketBytes)
                    return;

                // Doubling the block keeps a comment spread over many pages from being copied anew
                // for each segment. Resizing keeps the bytes gathered so far.
                if (packetSize + lace > packet.getSize())
                    packet.setSize (juce::jmax (packetSize + lace, packet.getSize() * 2), false);

                std::memcpy (static_cast<juce::uint8*> (packet.getData()) + packetSize, page.get() + offset, lace);
                packetSize += lace;
            }

            offset += lace;

            // A lacing value below 255 ends a packet: 600 bytes are laced as 255, 255, 90, and 510
            // bytes as 255, 255, 0. A packet may therefore run on over several pages, which is why
            // the index and the size live outside the page loop.
            if (lace < 255 && ++packetIndex == 2)
            {
                auto* p = bytesOf (packet);

                // The length is tested first because an empty packet leaves no bytes to look at.
                // The parser gets what follows the codec's signature, 7 bytes for Vorbis and 8 for
                // Opus.
                if (packetSize >= 7 && p[0] == 0x03 && std::memcmp (p + 1, "vorbis", 6) == 0)
                    parseVorbisComment (source, p + 7, packetSize - 7);
                else if (packetSize >= 8 && std::memcmp (p, "OpusTags", 8) == 0)
                    parseVorbisComment (source, p + 8, packetSize - 8);

                return;
            }
        }
    }
}

void parseMp4 (TagSource& source)
{
    Box moov, udta, meta, ilst;

    if (! findBox (source, 0, source.length, "moov", moov) || ! findBox (source, moov.body, moov.body + moov.size, "udta", udta)
        || ! findBox (source, udta.body, udta.body + udta.size, "meta", meta))
        return;

    auto listStart = meta.body;
    juce::uint8 first[8];

    // The item list's meta is a full box in most files, with version and flags first.
    if (meta.size < 8 || ! source.readAt (meta.body, first, 8))
        return;

    // In a plain meta the first child follows at once, with its type "hdlr" at bytes 4 to 7 after
    // its size. Anything else there is taken for the full form, whose children start 4 bytes
    // later.
    if (std::memcmp (first + 4, "hdlr", 4) != 0)
        listStart += 4;

    const auto metaEnd = meta.body + meta.size;

    if (listStart > metaEnd || ! findBox (source, listStart, metaEnd, "ilst", ilst))
        return;

    // Walk every item of the list, whatever its type.
    const auto end = ilst.body + ilst.size;
    auto& info = source.info;

    Box item;

    for (auto pos = ilst.body; readBox (source, pos, end, item); pos = item.body + item.size)
    {
        // Compared as unsigned bytes, because 0xa9 is negative where char is signed and would
        // never equal the constant.
        const auto* t = reinterpret_cast<const juce::uint8*> (item.type);
        const bool copyright = t[0] == 0xa9;

        if (copyright && std::memcmp (t + 1, "nam", 3) == 0)
            readMp4Item (source, item, &info.title);
        else if (copyright && std::memcmp (t + 1, "ART", 3) == 0)
            readMp4Item (source, item, &info.artist);
        else if (copyright && std::memcmp (t + 1, "alb", 3) == 0)
            readMp4Item (source, item, &info.album);
        else if (info.wantPicture && std::memcmp (t, "covr", 4) == 0)
            readMp4Item (source, item, nullptr);
    }
}
} // namespace ovrinplayer::tag_detail
