/*
 * Walks a block of length-prefixed NAME=value comments and passes the wanted ones to the
 * TagSource. Text goes only into empty fields, so the first non-empty value of a name stays. A
 * picture arrives as base64 text, which readBase64Picture decodes and hands to parseFlacPicture.
 * Comment lengths are little-endian and picture fields big-endian, and each length is compared
 * with the bytes left before the position moves past its data.
 */
#include "VorbisComment.h"

#include "TagText.h"

namespace ovrinplayer::tag_detail
{
namespace
{
    // Four characters carry three bytes, so this length decodes to at most 16842753 bytes, which
    // is 65537 more than 16 MiB and leaves room for the fields before the picture.
    constexpr size_t maxBase64PictureLength = 22457004; // a 16 MiB picture block, base64

    juce::uint32 littleEndian32 (const juce::uint8* b)
    {
        return ((juce::uint32) b[3] << 24) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[1] << 8) | b[0];
    }

    juce::uint32 bigEndian32 (const juce::uint8* b)
    {
        return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3];
    }

    bool isBase64Text (const juce::uint8* bytes, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
        {
            auto c = bytes[i];

            if (! ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '='))
                return false;
        }

        return true;
    }

    void readBase64Picture (TagSource& source, const juce::uint8* value, size_t size)
    {
        if (size > maxBase64PictureLength || ! isBase64Text (value, size))
            return;

        juce::MemoryOutputStream decoded;

        if (juce::Base64::convertFromBase64 (decoded, juce::StringRef (juce::String (reinterpret_cast<const char*> (value), size))))
            parseFlacPicture (source, static_cast<const juce::uint8*> (decoded.getData()), decoded.getDataSize());
    }
} // namespace

void parseVorbisComment (TagSource& source, const juce::uint8* bytes, size_t size)
{
    if (bytes == nullptr || size < 4)
        return;

    const size_t vendorLength = littleEndian32 (bytes);

    // The order of the tests matters: size is unsigned, so size - 4 - vendorLength would wrap for
    // a longer vendor text. The four bytes required after it hold the comment count.
    if (vendorLength > size - 4 || size - 4 - vendorLength < 4)
        return;

    size_t pos = 4 + vendorLength;
    auto count = littleEndian32 (bytes + pos);
    pos += 4;

    auto& info = source.info;

    // The count may claim up to 4294967295 comments, so the loop also ends when fewer than four
    // bytes are left for the next length.
    for (juce::uint32 i = 0; i < count && size - pos >= 4; ++i)
    {
        const size_t length = littleEndian32 (bytes + pos);
        pos += 4;

        if (length > size - pos)
            return;

        auto* comment = bytes + pos;
        pos += length;

        size_t equals = 0;

        while (equals < length && comment[equals] != '=')
            ++equals;

        if (equals == length)
            continue;

        auto* value = comment + equals + 1;
        auto valueSize = length - equals - 1;

        auto name = decodeTagText (comment, equals, 0);

        if (name.equalsIgnoreCase ("TITLE"))
        {
            // fill would refuse a second value anyway; testing first saves decoding it.
            if (info.title.isEmpty())
                TagSource::fill (info.title, decodeTagText (value, valueSize, 3));
        }
        else if (name.equalsIgnoreCase ("ARTIST"))
        {
            if (info.artist.isEmpty())
                TagSource::fill (info.artist, decodeTagText (value, valueSize, 3));
        }
        else if (name.equalsIgnoreCase ("ALBUM"))
        {
            if (info.album.isEmpty())
                TagSource::fill (info.album, decodeTagText (value, valueSize, 3));
        }
        else if (info.wantPicture && name.equalsIgnoreCase ("METADATA_BLOCK_PICTURE"))
        {
            readBase64Picture (source, value, valueSize);
        }
    }
}

void parseFlacPicture (TagSource& source, const juce::uint8* bytes, size_t size)
{
    if (bytes == nullptr)
        return;

    size_t pos = 0;

    auto take32 = [&] (juce::uint32& out) {
        if (size - pos < 4)
            return false;

        out = bigEndian32 (bytes + pos);
        pos += 4;
        return true;
    };

    // pos never exceeds size, so size - pos cannot wrap here or in take32.
    auto skip = [&] (juce::uint32 length) {
        if (length > size - pos)
            return false;

        pos += length;
        return true;
    };

    juce::uint32 pictureType = 0, mimeLength = 0, descriptionLength = 0, unused = 0, dataLength = 0;

    if (! take32 (pictureType) || ! take32 (mimeLength) || ! skip (mimeLength) || ! take32 (descriptionLength)
        || ! skip (descriptionLength))
        return;

    // Width, height, colour depth and colour count stand before the data length and are read only
    // to step over them.
    for (int i = 0; i < 4; ++i)
        if (! take32 (unused))
            return;

    if (! take32 (dataLength) || dataLength > size - pos)
        return;

    source.offerPicture (bytes + pos, dataLength, pictureType);
}
} // namespace ovrinplayer::tag_detail
