/*
 * Walks ID3 tags and passes their title, artist, album and pictures to a TagSource. For a version
 * 2 tag, parseId3v2 checks the header, undoes unsynchronisation, steps over an extended header and
 * then cuts out one frame at a time. It strips whatever the frame's flags put before the content,
 * and readFrame either fills a text field or sends the picture on through readPictureFrame. The
 * older fixed-layout tag at the end of a file is read separately by parseId3v1.
 */
#include "Id3Tags.h"

#include "TagText.h"

#include <cstring>
#include <vector>

namespace ovrinplayer::tag_detail
{
namespace
{
    using Bytes = std::vector<juce::uint8>;

    juce::uint32 bigEndian32 (const juce::uint8* b)
    {
        return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3];
    }

    /** Copies the bytes, dropping the 0x00 that the writer put after every 0xFF. */
    void undoUnsynchronisation (const juce::uint8* bytes, size_t size, Bytes& out)
    {
        // The result is appended, because parseId3v2 has already put the ten header bytes in out.
        out.reserve (out.size() + size);

        for (size_t i = 0; i < size; ++i)
        {
            out.push_back (bytes[i]);

            // One zero is dropped per 0xFF, so FF 00 00 becomes FF 00. A 0xFF in last place is
            // kept as it is.
            if (bytes[i] == 0xff && i + 1 < size && bytes[i + 1] == 0x00)
                ++i;
        }
    }

    bool isIdCharacter (juce::uint8 c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    // Zero padding fails this test, which is how the frame loop notices that the frames have
    // ended.
    bool isFrameId (const juce::uint8* bytes, int length)
    {
        for (int i = 0; i < length; ++i)
            if (! isIdCharacter (bytes[i]))
                return false;

        return true;
    }

    // A view of one frame that owns nothing. The pointers lead into the tag's bytes or into a
    // buffer reused for the next frame, so they hold just while this frame is handled.
    struct Frame
    {
        const juce::uint8* id;
        const juce::uint8* body;
        size_t size;
    };

    // Steps over the encoding byte, the image format or MIME type, the picture type and the
    // description; what remains is the image. A frame that ends before the description does is
    // dropped.
    void readPictureFrame (TagSource& source, const Frame& frame, bool isPic)
    {
        auto* b = frame.body;
        auto size = frame.size;

        if (size < 2)
            return;

        auto encoding = b[0];
        size_t pos = 1;

        if (isPic)
        {
            pos += 3; // image format
        }
        else
        {
            // Without a closing zero, pos ends up past size and the check below drops the frame.
            while (pos < size && b[pos] != 0)
                ++pos;

            ++pos; // the MIME type's zero
        }

        if (pos >= size)
            return;

        auto pictureType = (juce::uint32) b[pos++];

        // Encodings 1 and 2 are UTF-16, whose text ends with two zero bytes instead of one.
        if (encoding == 1 || encoding == 2)
        {
            for (;;)
            {
                if (pos + 2 > size)
                    return;

                if (b[pos] == 0 && b[pos + 1] == 0)
                    break;

                // Moving by whole characters keeps the zero halves of two neighbours from looking
                // like the end: in 41 00 00 01 the middle zeros belong to different characters.
                pos += 2;
            }

            pos += 2;
        }
        else
        {
            while (pos < size && b[pos] != 0)
                ++pos;

            if (pos >= size)
                return;

            ++pos;
        }

        if (pos > size)
            return;

        source.offerPicture (b + pos, size - pos, pictureType);
    }

    // The frame must hold at least one byte, since the text length is frame.size - 1 and would
    // wrap at zero. The caller skips empty frames for this reason.
    void readFrame (TagSource& source, const Frame& frame, int version)
    {
        auto is = [&frame, version] (const char* v2Id, const char* laterId) {
            return version == 2 ? std::memcmp (frame.id, v2Id, 3) == 0 : std::memcmp (frame.id, laterId, 4) == 0;
        };

        auto& info = source.info;
        juce::String* field = nullptr;

        if (is ("TT2", "TIT2"))
            field = &info.title;
        else if (is ("TP1", "TPE1"))
            field = &info.artist;
        else if (is ("TAL", "TALB"))
            field = &info.album;

        if (field != nullptr)
        {
            // The first frame that gives a non-empty text wins; later duplicates are ignored.
            if (field->isEmpty())
                TagSource::fill (*field, decodeTagText (frame.body + 1, frame.size - 1, frame.body[0]));

            return;
        }

        if (is ("PIC", "APIC"))
            readPictureFrame (source, frame, version == 2);
    }

    /** Whether a frame may end at this position: the tag's end, padding, or another frame header. */
    bool frameMayEndAt (const juce::uint8* bytes, size_t position, size_t end, size_t headerSize)
    {
        // This test comes first because bytes[position] may not be read when position equals end.
        if (position == end)
            return true;

        if (position > end)
            return false;

        if (bytes[position] == 0)
            return true;

        return position + headerSize <= end && isFrameId (bytes + position, 4);
    }
} // namespace

// Seven bits count in each byte: 00 00 02 01 gives 2 * 128 + 1 = 257, where a plain reading would
// give 513.
juce::uint32 synchsafe (const juce::uint8* b)
{
    return ((juce::uint32) (b[0] & 0x7f) << 21) | ((juce::uint32) (b[1] & 0x7f) << 14) | ((juce::uint32) (b[2] & 0x7f) << 7)
           | (juce::uint32) (b[3] & 0x7f);
}

void parseId3v2 (TagSource& source, const juce::uint8* bytes, size_t size)
{
    if (bytes == nullptr || size < 10 || std::memcmp (bytes, "ID3", 3) != 0)
        return;

    const int version = bytes[3];

    if (version < 2 || version > 4)
        return;

    const auto flags = bytes[5];

    if (version == 2 && (flags & 0x40) != 0)
        return; // compressed, with no defined method

    // The stored size leaves out the ten header bytes. A tag cut short is read as far as its bytes
    // go.
    size_t end = juce::jmin ((size_t) 10 + synchsafe (bytes + 6), size);

    Bytes restored;

    // Before version 4 the whole tag after the header is unsynchronised, so it is restored before
    // any size is read. Version 4 does this frame by frame, below.
    if (version < 4 && (flags & 0x80) != 0)
    {
        // With the header copied too, offsets stay the same and the frames still start from
        // position 10.
        restored.assign (bytes, bytes + 10);
        undoUnsynchronisation (bytes + 10, end - 10, restored);
        bytes = restored.data();
        end = restored.size();
    }

    size_t pos = 10;

    if (version >= 3 && (flags & 0x40) != 0)
    {
        if (end < 14)
            return;

        // Version 3 does not count the size field itself, hence the 4; version 4 does. A stored 6
        // therefore skips 10 bytes in version 3 and 6 in version 4.
        auto extended = version == 3 ? (size_t) bigEndian32 (bytes + 10) + 4 : (size_t) synchsafe (bytes + 10);

        if (extended > end - 10)
            return;

        pos += extended;
    }

    const size_t headerSize = version == 2 ? 6 : 10;
    const int idLength = version == 2 ? 3 : 4;
    Bytes frameBytes;

    while (pos + headerSize <= end)
    {
        auto* header = bytes + pos;

        if (! isFrameId (header, idLength))
            break; // padding

        // The loop condition guarantees that this subtraction cannot wrap.
        const auto room = end - pos - headerSize;
        size_t frameSize = 0;

        if (version == 2)
        {
            frameSize = ((size_t) header[3] << 16) | ((size_t) header[4] << 8) | header[5];
        }
        else if (version == 3)
        {
            frameSize = bigEndian32 (header + 4);
        }
        else
        {
            frameSize = synchsafe (header + 4);
            // Both readings agree for sizes below 128, so the choice matters for larger frames
            // only.
            const size_t plain = bigEndian32 (header + 4);

            if (((header[4] | header[5] | header[6] | header[7]) & 0x80) != 0)
            {
                // A byte with its top bit set cannot be synchsafe: the writer used a plain size.
                frameSize = plain;
            }
            else if (frameSize != plain)
            {
                // Some writers put plain sizes in version 4 tags: when both readings are
                // possible, take the one after which something sensible follows.
                const auto bodyStart = pos + headerSize;

                // The synchsafe reading is tried first and wins when both fit. It also stays when
                // neither does.
                if (frameSize <= room && frameMayEndAt (bytes, bodyStart + frameSize, end, headerSize))
                    ;
                else if (plain <= room && frameMayEndAt (bytes, bodyStart + plain, end, headerSize))
                    frameSize = plain;
            }
        }

        if (frameSize > room)
            break;

        Frame frame { header, header + headerSize, frameSize };
        // Moving on before the flags are examined lets every continue below go straight to the
        // next frame.
        pos += headerSize + frameSize;

        if (version == 3)
        {
            const auto frameFlags = header[9];

            if ((frameFlags & 0xc0) != 0)
                continue; // compressed or encrypted

            // This flag puts a group byte before the content.
            if ((frameFlags & 0x20) != 0 && frame.size > 0)
            {
                ++frame.body;
                --frame.size;
            }
        }
        else if (version == 4)
        {
            const auto frameFlags = header[9];

            if ((frameFlags & 0x0c) != 0)
                continue; // compressed or encrypted

            // A group byte takes one byte and a data length indicator four, so a frame with both
            // loses five.
            size_t skip = ((frameFlags & 0x40) != 0 ? 1 : 0) + ((frameFlags & 0x01) != 0 ? 4 : 0);

            if (skip >= frame.size)
                continue;

            frame.body += skip;
            frame.size -= skip;

            if ((frameFlags & 0x02) != 0 || (flags & 0x80) != 0)
            {
                frameBytes.clear();
                undoUnsynchronisation (frame.body, frame.size, frameBytes);
                frame.body = frameBytes.data();
                frame.size = frameBytes.size();
            }
        }

        if (frame.size == 0)
            continue;

        readFrame (source, frame, version);
    }
}

void parseId3v1 (TagSource& source)
{
    if (source.length < 128)
        return;

    juce::uint8 tag[128];

    if (! source.readAt (source.length - 128, tag, 128) || std::memcmp (tag, "TAG", 3) != 0)
        return;

    auto& info = source.info;
    // The fields are 30 bytes wide and carry no encoding byte, so -1 stands in for one.
    TagSource::fill (info.title, decodeTagText (tag + 3, 30, -1));
    TagSource::fill (info.artist, decodeTagText (tag + 33, 30, -1));
    TagSource::fill (info.album, decodeTagText (tag + 63, 30, -1));
}
} // namespace ovrinplayer::tag_detail
