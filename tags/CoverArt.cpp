/*
 * Supplies the cover of a track as a small image, and looks for picture files beside the track.
 * The pixel count is read from the PNG, GIF or JPEG header before anything is decoded, so a small
 * file that declares huge sides is refused before memory is taken for it. loadCover takes the
 * picture that readTags delivers, checks it this way, decodes it and shrinks it; findFolderPicture
 * puts the first sibling file that passes the same header check into the TagInfo.
 */
#include "CoverArt.h"

#include "PictureDecoder.h"
#include "TagReader.h"

#include <cstring>
#include <limits>

namespace ovrinplayer
{
namespace
{
    constexpr juce::int64 maxPictureFileBytes = 16777216;
    // At 4 bytes a pixel this is 100 million bytes of decoded image.
    constexpr juce::int64 maxDecodedPixels = 25000000;
    constexpr int maxCoverSide = 300;
    constexpr int maxJpegScans = 64;

    // A side of 0 gives 0, which the callers refuse just as they do the -1 for an unreadable
    // header.
    juce::int64 product (juce::uint64 width, juce::uint64 height)
    {
        // Two 32-bit sides can exceed the signed range; such a picture is simply huge.
        if (height != 0 && width > (juce::uint64) std::numeric_limits<juce::int64>::max() / height)
            return std::numeric_limits<juce::int64>::max();

        return (juce::int64) (width * height);
    }

    juce::uint32 bigEndian32 (const juce::uint8* b)
    {
        return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3];
    }

    int bigEndian16 (const juce::uint8* b) { return (b[0] << 8) | b[1]; }
    int littleEndian16 (const juce::uint8* b) { return b[0] | (b[1] << 8); }

    juce::int64 gifPixelCount (const juce::uint8* bytes, size_t size)
    {
        const int screenWidth = littleEndian16 (bytes + 6);
        const int screenHeight = littleEndian16 (bytes + 8);
        size_t pos = 13;

        // The low three bits n give a global colour table of 2^(n+1) entries with 3 bytes each: n
        // = 7 means 3 * 256 = 768 bytes to skip after the 13 of the header.
        if ((bytes[10] & 0x80) != 0)
            pos += 3u * (2u << (bytes[10] & 7));

        while (pos < size)
        {
            const auto block = bytes[pos];

            if (block == 0x21)
            {
                pos += 2; // introducer and label

                // An extension is a chain of sub-blocks, each led by its length and closed by a
                // length of 0.
                for (;;)
                {
                    if (pos >= size)
                        return -1;

                    const auto length = bytes[pos++];

                    if (length == 0)
                        break;

                    pos += length;
                }
            }
            else if (block == 0x2c)
            {
                if (size - pos < 10)
                    return -1;

                const int width = littleEndian16 (bytes + pos + 5);
                const int height = littleEndian16 (bytes + pos + 7);
                // The first frame may be larger than the declared screen, so the larger of each
                // side counts: a 1 x 1 screen with a 4000 x 3000 frame gives 12 million.
                return product ((juce::uint64) juce::jmax (screenWidth, width), (juce::uint64) juce::jmax (screenHeight, height));
            }
            else
            {
                return -1;
            }
        }

        return -1;
    }

    // Counts the FF DA markers that start a scan and stops at one over the limit, which is enough
    // for the caller to refuse the picture. A decoder may go over the whole picture for each scan,
    // so a file with few pixels can still take very long.
    int countScans (const juce::uint8* bytes, size_t size)
    {
        int scans = 0;

        for (size_t i = 0; i + 1 < size; ++i)
            if (bytes[i] == 0xff && bytes[i + 1] == 0xda && ++scans > maxJpegScans)
                break;

        return scans;
    }

    juce::int64 jpegPixelCount (const juce::uint8* bytes, size_t size)
    {
        size_t pos = 2;

        // A marker is looked at only while data follows its nine header bytes.
        while (pos + 9 < size)
        {
            if (bytes[pos] != 0xff)
                return -1;

            const auto marker = bytes[pos + 1];

            if (marker == 0x00)
                return -1;

            // These markers stand alone, with no length after them, so reading one would take the
            // next marker for a size.
            if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            {
                pos += 2;
            }
            else if (marker == 0xff)
            {
                // Extra FF bytes may fill the space before a marker; one step at a time finds the
                // last of them.
                pos += 1;
            }
            else if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            {
                if (countScans (bytes + pos + 2, size - pos - 2) > maxJpegScans)
                    return -1;

                // Height comes before width here, after the marker, the length and the precision
                // byte; the order does not matter to the product.
                return product ((juce::uint64) bigEndian16 (bytes + pos + 5), (juce::uint64) bigEndian16 (bytes + pos + 7));
            }
            else
            {
                const int length = bigEndian16 (bytes + pos + 2);

                if (length < 2)
                    return -1;

                // The length counts its own two bytes but not the marker: a length of 16 moves on
                // by 18. One below 2 is impossible and was refused above.
                pos += 2 + (size_t) length;
            }
        }

        return -1;
    }
} // namespace

juce::int64 imagePixelCount (const juce::uint8* bytes, size_t size)
{
    if (bytes == nullptr || size < 4)
        return -1;

    // A PNG's IHDR comes first, after the 8-byte signature and its own 4-byte length, which puts
    // the width at 16 and the height at 20.
    if (size >= 24 && bytes[0] == 0x89 && std::memcmp (bytes + 1, "PNG", 3) == 0 && std::memcmp (bytes + 12, "IHDR", 4) == 0)
        return product (bigEndian32 (bytes + 16), bigEndian32 (bytes + 20));

    if (size >= 13 && std::memcmp (bytes, "GIF8", 4) == 0)
        return gifPixelCount (bytes, size);

    if (bytes[0] == 0xff && bytes[1] == 0xd8)
        return jpegPixelCount (bytes, size);

    return -1;
}

namespace
{
    /** The sibling with this name, or one that differs from it only in the usual ways of writing
        it: file names are case-sensitive here, and pictures beside music come as "Folder.jpg",
        "COVER.JPG" and the like from systems where they are not.
    */
    juce::File folderPictureFile (const juce::File& trackFile, const juce::String& stem, const juce::String& extension)
    {
        const auto capitalised = stem.substring (0, 1).toUpperCase() + stem.substring (1);
        // For "cover" and ".jpg" these are cover.jpg, Cover.jpg, Cover.JPG, COVER.JPG and
        // cover.JPG, tried in that order.
        const juce::String names[] = { stem + extension,
                                       capitalised + extension,
                                       capitalised + extension.toUpperCase(),
                                       stem.toUpperCase() + extension.toUpperCase(),
                                       stem + extension.toUpperCase() };

        for (const auto& name : names)
        {
            auto picture = trackFile.getSiblingFile (name);

            if (picture.existsAsFile())
                return picture;
        }

        return {};
    }
} // namespace

void findFolderPicture (const juce::File& trackFile, TagInfo& info)
{
    // The order is the preference: each name is tried as .jpg and then as .png before the next
    // name.
    for (auto* stem : { "cover", "folder", "front", "album" })
    {
        for (auto* extension : { ".jpg", ".png" })
        {
            auto picture = folderPictureFile (trackFile, stem, extension);

            // A size of 0 is also what a named pipe shows, which would block the read.
            if (picture.existsAsFile() && picture.getSize() > 0 && picture.getSize() <= maxPictureFileBytes
                && picture.loadFileAsData (info.picture)
                && imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize()) > 0)
                return;

            // Loading appends to the block, so the bytes of a refused picture would otherwise
            // stand in front of the next one. It also leaves the picture empty when no file fits.
            info.picture.reset();
        }
    }
}

juce::Image loadCover (const juce::File& file, const std::atomic<bool>* cancel)
{
    auto info = readTags (file, true, cancel);
    auto* bytes = static_cast<const juce::uint8*> (info.picture.getData());
    auto pixels = imagePixelCount (bytes, info.picture.getSize());

    if (info.picture.isEmpty() || pixels < 1 || pixels > maxDecodedPixels)
        return {};

    auto image = decodePicture (info.picture.getData(), info.picture.getSize(), maxDecodedPixels);

    if (! image.isValid())
        return {};

    const auto longer = juce::jmax (image.getWidth(), image.getHeight());
    // Only ever shrinks: 1200 x 800 gives 0.25 and so 300 x 200, while a picture of at most 300 a
    // side is returned as decoded.
    const auto scale = juce::jmin (1.0, (double) maxCoverSide / longer);

    if (scale >= 1.0)
        return image;

    // A very narrow picture could round to no pixels at all: 3000 x 2 scales to 300 x 0.2, which
    // is kept at 300 x 1.
    const auto w = juce::jmax (1, juce::roundToInt (image.getWidth() * scale));
    const auto h = juce::jmax (1, juce::roundToInt (image.getHeight() * scale));
    return image.rescaled (w, h, juce::Graphics::highResamplingQuality);
}
} // namespace ovrinplayer
