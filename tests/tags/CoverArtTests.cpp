/*
 * Tests the way from picture bytes to a finished cover: imagePixelCount takes the size from a
 * header, decodePicture makes an image within a pixel cap, findFolderPicture picks a file beside
 * the track, and loadCover gives the scaled image for a track. The helpers build GIF and JPEG
 * bytes by hand or with libjpeg, so that sizes, scan counts and damage are exact. Many tracks are
 * empty files: they have no tags, which leaves loadCover the folder as its source. Cases keep to
 * subfolders of their own, since a picture left by one would be found by the next.
 */
#include "tags/CoverArt.h"
#include "tags/PictureDecoder.h"
#include "tags/TagReader.h"

#include "TagFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

namespace
{
using namespace ovrinplayer;
using namespace ovrintest;
using namespace ovrintest::tags;

Bytes toBytes (const juce::MemoryBlock& block)
{
    auto* p = static_cast<const juce::uint8*> (block.getData());
    return Bytes (p, p + block.getSize());
}

// The result is -1 for bytes that give no usable size, which the table of headers below relies on.
juce::int64 count (const Bytes& bytes) { return imagePixelCount (bytes.data(), bytes.size()); }

/** A GIF header: logical screen, optional global colour table, blocks. */
Bytes gif (int screenWidth, int screenHeight, const Bytes& blocks, int flags = 0x80)
{
    ByteWriter w;
    // Bit 7 of the flags announces a colour table of 2 << (flags & 7) entries, three bytes each:
    // the default 0x80 gives 2 entries, 6 bytes. The table must match the flags, or a parser would
    // look for the first block in the wrong place. No trailer is added after the blocks.
    w.text ("GIF89a").u16le (screenWidth).u16le (screenHeight).u8 (flags).u8 (0).u8 (0);

    if ((flags & 0x80) != 0)
        w.zeros ((size_t) 3 * (2u << (flags & 7)));

    w.raw (blocks);
    return w.bytes;
}

// The image data is a code size followed at once by the empty block that ends it. That is enough
// for reading sizes, but there are no pixels to decode.
Bytes imageDescriptor (int width, int height)
{
    ByteWriter w;
    w.u8 (0x2c).u16le (0).u16le (0).u16le (width).u16le (height).u8 (0).u8 (2).u8 (0);
    return w.bytes;
}

/** A JPEG start, a progressive frame header and the given number of scan markers. */
Bytes progressiveJpeg (int width, int height, int scans)
{
    ByteWriter w;
    // The start marker and an application segment to be skipped. A segment length counts its own
    // two bytes, so 4 means two bytes of content.
    w.u8 (0xff).u8 (0xd8).u8 (0xff).u8 (0xe0).u16be (4).u16be (0);
    // The length is 8 + 3 for one component, and the height comes before the width. There are no
    // quantisation or Huffman tables, so this serves header checks, not decoding.
    w.u8 (0xff).u8 (0xc2).u16be (11).u8 (8).u16be (height).u16be (width).u8 (1).u8 (1).u8 (0x11).u8 (0);

    // A scan header for one component has length 6 + 2 = 8. The last two bytes lie outside it,
    // where coded data would be, so a scan counter has to search past them for the next marker.
    for (int i = 0; i < scans; ++i)
        w.u8 (0xff).u8 (0xda).u16be (8).u8 (1).u8 (1).u8 (0).u8 (0).u8 (0).u8 (0).u8 (0x12).u8 (0x34);

    w.u8 (0xff).u8 (0xd9);
    return w.bytes;
}

/** A GIF with one image of 8-bit indices, coded with clear codes often enough that every code
    stays 9 bits wide, which needs no real compressor. Rows are given top to bottom and stored
    interlaced when asked.
*/
Bytes codedGif (int screenWidth, int screenHeight, int width, int height, const std::vector<juce::uint8>& indices, const std::vector<juce::Colour>& palette, bool interlaced = false, int transparent = -1)
{
    ByteWriter w;
    w.text ("GIF89a").u16le (screenWidth).u16le (screenHeight).u8 (0x80 | 7).u8 (0).u8 (0);

    // Size bits of 7 promise 256 entries, so a shorter palette is filled up with black.
    for (int i = 0; i < 256; ++i)
    {
        auto c = i < (int) palette.size() ? palette[(size_t) i] : juce::Colours::black;
        w.u8 (c.getRed()).u8 (c.getGreen()).u8 (c.getBlue());
    }

    // A graphic control extension; the 1 says that the transparent index after the delay is in
    // use. It has to stand before the image it applies to.
    if (transparent >= 0)
        w.u8 (0x21).u8 (0xf9).u8 (4).u8 (1).u16le (0).u8 (transparent).u8 (0);

    // A minimum code size of 8 makes 256 the clear code, 257 the end code and 9 bits the first
    // code width.
    w.u8 (0x2c).u16le (0).u16le (0).u16le (width).u16le (height).u8 (interlaced ? 0x40 : 0).u8 (8);

    std::vector<int> rows;

    // The four interlace passes. For a height of 13 they give rows 0, 8, 4, 12, 2, 6, 10 and then
    // the odd rows. The flag sits in the loop condition, so nothing is added for a plain image.
    for (auto [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
        for (int y = start; interlaced && y < height; y += step)
            rows.push_back (y);

    for (int y = 0; ! interlaced && y < height; ++y)
        rows.push_back (y);

    std::vector<int> codes;

    for (size_t i = 0; i < rows.size() * (size_t) width; ++i)
    {
        // A decoder adds one table entry for each code after the first, starting at 258. With 200
        // codes between clears the last entry is 456, below 512, where codes would grow to 10
        // bits.
        if (i % 200 == 0)
            codes.push_back (256);

        codes.push_back (indices[(size_t) rows[i / (size_t) width] * (size_t) width + i % (size_t) width]);
    }

    codes.push_back (257);

    Bytes packed;
    size_t bit = 0;

    // Codes are packed from the lowest bit up and run across byte borders. The clear code 256
    // fills one byte with zeros and sets bit 0 of the next, where the following code goes on at
    // bit 1.
    for (auto code : codes)
        for (int b = 0; b < 9; ++b, ++bit)
        {
            if (bit / 8 >= packed.size())
                packed.push_back (0);

            packed.back() |= (juce::uint8) (((code >> b) & 1) << (bit % 8));
        }

    // GIF data comes in blocks of at most 255 bytes, each led by its length.
    for (size_t i = 0; i < packed.size(); i += 255)
    {
        auto n = juce::jmin ((size_t) 255, packed.size() - i);
        w.u8 ((int) n).raw (packed.data() + i, n);
    }

    // The empty block ends the image data, and 0x3b ends the file.
    w.u8 (0).u8 (0x3b);
    return w.bytes;
}

TEST (CoverArt, GifsDecodeWithTheirOwnDecoder)
{
    const std::vector<juce::Colour> palette { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::white };
    const int width = 23, height = 13;
    std::vector<juce::uint8> indices;

    // The index moves on by one from row to row, so interlaced rows left in their stored order
    // would show up as wrong colours. The height of 13 makes the passes end unevenly.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices.push_back ((juce::uint8) ((x / 4 + y) % 4));

    for (auto interlaced : { false, true })
    {
        auto gif = codedGif (width, height, width, height, indices, palette, interlaced);
        auto image = decodePicture (gif.data(), gif.size(), 25000000);
        ASSERT_TRUE (image.isValid()) << interlaced;
        ASSERT_EQ (image.getWidth(), width);
        ASSERT_EQ (image.getHeight(), height);

        // Counting gives one message for the whole image instead of one for each wrong pixel.
        int wrong = 0;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                wrong += image.getPixelAt (x, y) != palette[indices[(size_t) (y * width + x)]];

        EXPECT_EQ (wrong, 0) << "interlaced " << interlaced;
    }

    // An image larger than its screen gets a canvas of the larger size; a transparent index stays clear.
    auto larger = codedGif (10, 40, width, height, indices, palette, false, 3);
    // The canvas takes the larger side in each direction: width 23 from the image, height 40 from
    // the screen.
    EXPECT_EQ (count (larger), (juce::int64) width * 40);
    auto image = decodePicture (larger.data(), larger.size(), 25000000);
    ASSERT_EQ (image.getWidth(), width);
    ASSERT_EQ (image.getHeight(), 40);
    // Index (1 / 4 + 0) % 4 = 0, which is not the transparent one, so the colour is red at full
    // opacity.
    EXPECT_EQ (image.getPixelAt (1, 0), palette[0]);
    EXPECT_EQ (image.getPixelAt (0, 3).getAlpha(), 0);  // index 3
    EXPECT_EQ (image.getPixelAt (5, 30).getAlpha(), 0); // below the image

    // Cut short: what was decoded shows; over the pixel cap: nothing.
    auto cut = codedGif (width, height, width, height, indices, palette);
    // The 299 pixels, two clear codes and the end code take 302 × 9 bits, or 340 bytes. The cut
    // removes the second data block and part of the first, leaving 193 coded bytes: about 170
    // pixels, a little over seven rows.
    cut.resize (cut.size() - 150);
    auto partial = decodePicture (cut.data(), cut.size(), 25000000);
    ASSERT_TRUE (partial.isValid());
    EXPECT_EQ (partial.getPixelAt (0, 0), palette[0]);
    // The canvas has 23 × 40 = 920 pixels, so a cap of 919 is just too small.
    EXPECT_FALSE (decodePicture (larger.data(), larger.size(), width * 40 - 1).isValid());

    // A real encoder's compressed GIF against the same frame as PNG.
    TempFolder temp;
    auto gifFile = temp.file ("frame.gif"), pngFile = temp.file ("frame.png");

    for (auto* file : { &gifFile, &pngFile })
        ASSERT_TRUE (runEncoder ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=96x64", "-frames:v", "1", file->getFullPathName() }));

    auto fromGif = readBytes (gifFile), fromPng = readBytes (pngFile);
    auto gifImage = decodePicture (fromGif.data(), fromGif.size(), 25000000);
    auto pngImage = decodePicture (fromPng.data(), fromPng.size(), 25000000);
    ASSERT_TRUE (gifImage.isValid() && pngImage.isValid());
    ASSERT_EQ (gifImage.getBounds(), pngImage.getBounds());

    double difference = 0;

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
        {
            auto a = gifImage.getPixelAt (x, y), b = pngImage.getPixelAt (x, y);
            // Summed over three channels; dividing by 96 × 64 × 3 gives the mean error of a
            // channel on the scale of 0 to 255.
            difference += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
        }

    EXPECT_LT (difference / (96 * 64 * 3), 12.0); // palette rounding only
}

/** A real progressive greyscale JPEG from the system encoder with 64 scans (the DC scan and one
    scan per AC coefficient), or 65 when the DC is sent in two steps.
*/
Bytes progressiveJpegWithScans (int side, bool extraScan)
{
    std::vector<jpeg_scan_info> script;
    // The fields are the component count, the component, the first and last coefficient, and the
    // high and low bit positions. With an extra scan the DC values are first sent without their
    // lowest bit, which the scan added at the end supplies.
    script.push_back ({ 1, { 0 }, 0, 0, 0, extraScan ? 1 : 0 });

    for (int k = 1; k < 64; ++k)
        script.push_back ({ 1, { 0 }, k, k, 0, 0 });

    if (extraScan)
        script.push_back ({ 1, { 0 }, 0, 0, 1, 0 });

    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error handler has to be in place before the compressor is created, because creation can
    // already report errors. The standard one ends the process on a fatal error.
    info.err = jpeg_std_error (&error);
    jpeg_create_compress (&info);

    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    // libjpeg allocates the buffer itself and may replace it as it grows, so the pointer and size
    // are final only after jpeg_finish_compress.
    jpeg_mem_dest (&info, &output, &outputSize);
    info.image_width = (JDIMENSION) side;
    info.image_height = (JDIMENSION) side;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set first. The scan script comes
    // afterwards, because this call resets it, and the vector must live until compression ends.
    jpeg_set_defaults (&info);
    info.scan_info = script.data();
    info.num_scans = (int) script.size();
    jpeg_start_compress (&info, TRUE);

    std::vector<unsigned char> row ((size_t) side);

    for (int y = 0; y < side; ++y)
    {
        for (int x = 0; x < side; ++x)
            row[(size_t) x] = (unsigned char) ((x * 7 + y * 3) & 0xff);

        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines (&info, rows, 1);
    }

    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);

    // Copied before the buffer is released; it came from malloc, hence free.
    Bytes bytes (output, output + outputSize);
    std::free (output);
    return bytes;
}

TEST (CoverArt, ProgressiveJpegsOfUpTo64ScansDecode)
{
    TempFolder temp;

    for (auto extra : { false, true })
    {
        auto jpeg = progressiveJpegWithScans (40, extra);
        // 40 × 40 = 1600 pixels with 64 scans; one scan more and the header check refuses the
        // file.
        EXPECT_EQ (count (jpeg), extra ? -1 : 1600);

        auto folder = temp.file (extra ? "65" : "64");
        auto track = writeFile (folder.getChildFile ("song.wav"), {});
        temp.write (folder.getFileName() + "/cover.jpg", jpeg);
        auto cover = loadCover (track, nullptr);
        EXPECT_EQ (cover.isValid(), ! extra);

        if (! extra)
        {
            EXPECT_EQ (cover.getWidth(), 40);
            // The expected grey is 70 + 60 = 130. The 8×8 block around this pixel runs from 104 to
            // 174 without wrapping past 255, so lossy coding stays within the margin of 8.
            EXPECT_NEAR (cover.getPixelAt (10, 20).getRed(), (10 * 7 + 20 * 3) & 0xff, 8);
        }
    }
}

TEST (CoverArt, PixelCountsFromHeaders)
{
    auto png = toBytes (pngPicture (37, 21));
    auto jpeg = toBytes (jpegPicture (64, 48));

    ByteWriter extension;
    // An extension that the parser must step over to reach the image of 300×50. With the 200×100
    // screen used below, the larger sides are 300 and 100.
    extension.u8 (0x21).u8 (0xf9).u8 (4).zeros (4).u8 (0).raw (imageDescriptor (300, 50));

    ASSERT_GE (png.size(), 24u);
    // The width and height at their largest; at() because the optimiser does not see the size asserted above.
    auto hugePng = png;

    // Width and height fill bytes 16 to 23, after the 8-byte signature and the length and name of
    // the first chunk. Two sides of 2^32 - 1 multiply to more than a signed 64-bit number holds,
    // so the expected count is the largest such number.
    for (auto i = 16u; i < 24u; ++i)
        hugePng.at (i) = 0xff;

    struct Case
    {
        const char* what;
        Bytes bytes;
        juce::int64 expected;
    };

    // Several rows sit right at a limit: 23 bytes is one short of a whole PNG size, 64 scans pass
    // and 65 do not, and a JPEG frame header needs one byte after its width. In that header the
    // sides are 10 and 20, hence 200.
    const Case cases[] = {
        { "PNG", png, 37 * 21 },
        { "PNG cut before its size", Bytes (png.begin(), png.begin() + 23), -1 },
        { "PNG sides at their largest stay positive", hugePng, std::numeric_limits<juce::int64>::max() },
        { "JPEG", jpeg, 64 * 48 },
        { "JPEG of 64 scans", progressiveJpeg (40, 30, 64), 1200 },
        { "JPEG of 65 scans", progressiveJpeg (40, 30, 65), -1 },
        { "JPEG with a broken marker", { 0xff, 0xd8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0 }, -1 },
        { "JPEG with a segment length below 2", { 0xff, 0xd8, 0xff, 0xe0, 0, 1, 0, 0, 0, 0, 0, 0 }, -1 },
        { "JPEG cut before its frame", Bytes (jpeg.begin(), jpeg.begin() + 30), -1 },
        { "JPEG frame header with nothing after it", { 0xff, 0xd8, 0xff, 0xc0, 0, 17, 8, 0, 10, 0, 20 }, -1 },
        { "JPEG frame header with a byte after it", { 0xff, 0xd8, 0xff, 0xc0, 0, 17, 8, 0, 10, 0, 20, 3 }, 200 },
        { "GIF whose image is larger than its screen", gif (200, 100, extension.bytes), 300 * 100 },
        { "GIF without colour table", gif (16, 8, imageDescriptor (4, 4), 0), 16 * 8 },
        { "GIF with no image", gif (16, 8, {}), -1 },
        { "GIF with an unknown block", gif (16, 8, { 0x99 }), -1 },
        { "BMP", { 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, -1 },
        { "too short", { 0x89, 'P', 'N' }, -1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (count (c.bytes), c.expected) << c.what;
}

TEST (CoverArt, CoversAreScaledToAtMost300Pixels)
{
    TempFolder temp;

    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };

    int n = 0;

    // 1200×800 shrinks by four to 300×200, and 100×100 is not enlarged. For 3000×1 the short side
    // would come to 0.1 pixel, so it is held at 1; the last case is the same upright.
    for (auto c : { Case { 1200, 800, 300, 200 }, Case { 100, 100, 100, 100 }, Case { 3000, 1, 300, 1 }, Case { 1, 3000, 1, 300 } })
    {
        auto folder = temp.file ("album" + juce::String (n++));
        auto track = writeFile (folder.getChildFile ("track.wav"), {});
        writeFile (folder.getChildFile ("cover.png"), pngPicture (c.width, c.height));

        auto cover = loadCover (track, nullptr);
        ASSERT_TRUE (cover.isValid()) << c.width << "x" << c.height;
        EXPECT_EQ (cover.getWidth(), c.expectedWidth);
        EXPECT_EQ (cover.getHeight(), c.expectedHeight);
    }

    // The pixels survive decoding: white top-left quarter, orange elsewhere, in both formats.
    for (auto* name : { "cover.png", "cover.jpg" })
    {
        auto folder = temp.file (juce::String ("colours-") + name);
        auto track = writeFile (folder.getChildFile ("track.wav"), {});
        writeFile (folder.getChildFile (name), juce::String (name).endsWith ("png") ? pngPicture (80, 40) : jpegPicture (80, 40, juce::Colours::orange));
        auto cover = loadCover (track, nullptr);
        ASSERT_TRUE (cover.isValid()) << name;
        // On 80×40 pixels the white quarter ends at 40×20, so both points lie well away from the
        // colour edges, where JPEG blurs.
        auto corner = cover.getPixelAt (5, 5), other = cover.getPixelAt (70, 35);
        EXPECT_GT (corner.getBrightness(), 0.95f) << name;
        EXPECT_NEAR (other.getFloatRed(), 1.0f, 0.05f) << name;
        EXPECT_NEAR (other.getFloatGreen(), juce::Colours::orange.getFloatGreen(), 0.05f) << name;
        EXPECT_LT (other.getFloatBlue(), 0.08f) << name;
    }

    // Embedded: an ID3 front cover as a JPEG.
    ByteWriter apic;
    // The frame body: text encoding, type name with its closing zero, picture type 3 for a front
    // cover, an empty description with its zero, then the picture.
    apic.u8 (0).text ("image/jpeg").u8 (0).u8 (3).u8 (0).raw (toBytes (jpegPicture (600, 450)));
    ByteWriter mp3;
    mp3.raw (id3Tag (3, id3Frame (3, "APIC", apic.bytes))).zeros (500);
    auto cover = loadCover (temp.write ("embedded.mp3", mp3.bytes), nullptr);
    ASSERT_TRUE (cover.isValid());
    // 600×450 halved, which keeps the proportions.
    EXPECT_EQ (cover.getWidth(), 300);
    EXPECT_EQ (cover.getHeight(), 225);
}

TEST (CoverArt, FolderPicturesInTheirOrder)
{
    TempFolder temp;
    auto names = juce::StringArray { "cover.jpg", "cover.png", "folder.jpg", "folder.png", "front.jpg", "front.png", "album.jpg", "album.png" };

    // Each name wins over every later one: remove them from the front one by one.
    auto folder = temp.file ("all");

    for (int i = 0; i < names.size(); ++i)
    {
        // Sides from 10 to 17 give each name its own pixel count, so the count tells which file
        // was chosen.
        auto side = 10 + i;
        writeFile (folder.getChildFile (names[i]), names[i].endsWith (".png") ? pngPicture (side, side) : jpegPicture (side, side));
    }

    auto track = writeFile (folder.getChildFile ("song.flac"), {});

    for (int i = 0; i < names.size(); ++i)
    {
        TagInfo info;
        findFolderPicture (track, info);
        EXPECT_EQ (imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize()), (10 + i) * (10 + i)) << names[i];
        // Removing the winner after its check lets the next name take its place in the following
        // round.
        folder.getChildFile (names[i]).deleteFile();
    }

    TagInfo none;
    findFolderPicture (track, none);
    EXPECT_TRUE (none.picture.isEmpty());

    // Unusable pictures are passed over: too large, not a known picture, broken.
    auto other = temp.file ("other");
    auto otherTrack = writeFile (other.getChildFile ("song.mp3"), {});
    auto big = toBytes (jpegPicture (20, 20));
    // The picture in front of the zeros is still a valid 20×20 JPEG, so it is the file size that
    // rules it out.
    big.resize (20 * 1024 * 1024, 0);
    temp.write ("other/cover.jpg", big);
    // The name promises a PNG but the content does not: the bytes decide.
    writeFile (other.getChildFile ("cover.png"), juce::MemoryBlock ("BM not a png", 12));
    // Just the start of a JPEG, with no frame header to take a size from.
    writeFile (other.getChildFile ("folder.jpg"), juce::MemoryBlock ("\xff\xd8\xff", 3));
    writeFile (other.getChildFile ("front.png"), pngPicture (33, 11));

    TagInfo info;
    findFolderPicture (otherTrack, info);
    // 33 × 11 = 363 belongs to front.png alone, which proves that the search went on past three
    // unusable files of higher rank.
    EXPECT_EQ (imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize()), 33 * 11);
}

TEST (CoverArt, FolderPicturesWrittenWithCapitals)
{
    TempFolder temp;
    // The sides differ, so a picture from another case could not pass by chance.
    const struct
    {
        const char* name;
        int side;
    } cases[] = { { "Folder.jpg", 11 }, { "COVER.JPG", 12 }, { "Front.PNG", 13 }, { "album.JPG", 14 } };

    for (const auto& c : cases)
    {
        auto folder = temp.file (juce::String ("case-") + c.name);
        writeFile (folder.getChildFile (c.name), juce::String (c.name).endsWithIgnoreCase (".png") ? pngPicture (c.side, c.side) : jpegPicture (c.side, c.side));
        auto track = writeFile (folder.getChildFile ("song.flac"), {});

        TagInfo info;
        findFolderPicture (track, info);
        EXPECT_EQ (imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize()), c.side * c.side) << c.name;
    }

    // The order of the names still rules: a capitalised cover beats a lower-case folder picture.
    auto both = temp.file ("both");
    writeFile (both.getChildFile ("folder.jpg"), jpegPicture (21, 21));
    // Written second and with a capital, so neither the order of writing nor that of plain byte
    // comparison explains the expected 22 × 22 = 484.
    writeFile (both.getChildFile ("Cover.jpg"), jpegPicture (22, 22));
    auto track = writeFile (both.getChildFile ("song.mp3"), {});
    TagInfo info;
    findFolderPicture (track, info);
    EXPECT_EQ (imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize()), 22 * 22);
}

TEST (CoverArt, UnusableEmbeddedPicturesGiveWayToTheFolder)
{
    TempFolder temp;

    // The only embedded picture is a BMP: the cover.jpg beside the track is used.
    ByteWriter bmp;
    // A well-formed front cover frame whose picture is no supported kind, so the embedded picture
    // is found but cannot be used.
    bmp.u8 (0).text ("image/bmp").u8 (0).u8 (3).u8 (0).text ("BM").zeros (200);
    ByteWriter mp3;
    mp3.raw (id3Tag (3, id3Frame (3, "APIC", bmp.bytes))).zeros (500);
    auto track = temp.write ("bmp/song.mp3", mp3.bytes);
    writeFile (temp.file ("bmp/cover.jpg"), jpegPicture (40, 20));

    auto cover = loadCover (track, nullptr);
    ASSERT_TRUE (cover.isValid());
    EXPECT_EQ (cover.getWidth(), 40);
    EXPECT_EQ (cover.getHeight(), 20);

    // A folder holding both folder.jpg and cover.png uses cover.png.
    auto both = writeFile (temp.file ("both/song.wav"), {});
    writeFile (temp.file ("both/folder.jpg"), jpegPicture (50, 50));
    writeFile (temp.file ("both/cover.png"), pngPicture (60, 30));
    EXPECT_EQ (loadCover (both, nullptr).getWidth(), 60);

    // A 17 MiB embedded picture is ignored.
    auto png = toBytes (pngPicture (8, 8));
    // The zeros follow a valid 8×8 PNG, so its size in bytes is what excludes it. The check goes
    // through readTags, so no folder picture can blur the result.
    png.resize (17 * 1024 * 1024, 0);
    ByteWriter huge;
    huge.u8 (0).text ("image/png").u8 (0).u8 (3).u8 (0).raw (png);
    ByteWriter hugeFile;
    hugeFile.raw (id3Tag (3, id3Frame (3, "APIC", huge.bytes))).zeros (100);
    EXPECT_TRUE (readTags (temp.write ("huge/song.mp3", hugeFile.bytes), true, nullptr).picture.isEmpty());

    // A header announcing 6000 × 5000 pixels is never decoded.
    auto claims = toBytes (pngPicture (60, 50));
    ByteWriter side;
    side.u32be (6000).u32be (5000);
    // Overwrites width and height in the header, so a small file claims 30 million pixels.
    std::copy (side.bytes.begin(), side.bytes.end(), claims.begin() + 16);
    temp.write ("claims/cover.png", claims);
    EXPECT_FALSE (loadCover (writeFile (temp.file ("claims/song.wav"), {}), nullptr).isValid());

    // A picture whose header is fine but whose data does not decode.
    auto broken = toBytes (pngPicture (60, 50));
    // Signature and header chunk take 33 bytes, so the size of 60×50 can still be read but no
    // picture data is left.
    broken.resize (40);
    temp.write ("broken/cover.png", broken);
    EXPECT_FALSE (loadCover (writeFile (temp.file ("broken/song.wav"), {}), nullptr).isValid());

    // Grey and palette pictures as other writers make them decode too.
    for (auto* name : { "cover.jpg", "cover.png" })
    {
        auto folder = temp.file (juce::String ("grey-") + name);
        // Written before the encoder runs, so that the folder exists: ffmpeg does not create one
        // for its output.
        auto song = writeFile (folder.getChildFile ("song.wav"), {});
        ASSERT_TRUE (runEncoder ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=48x32", "-frames:v", "1", "-pix_fmt", juce::String (name).endsWith ("jpg") ? "gray" : "pal8", folder.getChildFile (name).getFullPathName() }));
        auto image = loadCover (song, nullptr);
        EXPECT_EQ (image.getWidth(), 48) << name;
        EXPECT_EQ (image.getHeight(), 32) << name;
    }

    // Damaged pictures whose headers pass: cut short, or with their coded data overwritten.
    auto cutJpeg = toBytes (jpegPicture (64, 64));
    cutJpeg.resize (cutJpeg.size() / 2);
    // The loop below puts a marker byte at every third place in the second half and spares the
    // last two bytes, the end marker.
    auto scrambledJpeg = toBytes (jpegPicture (64, 64));
    for (size_t i = scrambledJpeg.size() / 2; i < scrambledJpeg.size() - 2; i += 3)
        scrambledJpeg[i] = 0xff;
    // Changes start at byte 41, beyond the header chunk, and stop 12 bytes before the end, the
    // length of the closing chunk. The size thus stays readable while the content between is
    // altered.
    auto scrambledPng = toBytes (pngPicture (64, 64));
    for (size_t i = 41; i < scrambledPng.size() - 12; ++i)
        scrambledPng[i] ^= 0x5a;

    int n = 0;

    for (auto* damaged : { &cutJpeg, &scrambledJpeg, &scrambledPng })
    {
        auto name = "damaged" + juce::String (n++);
        temp.write (name + (damaged == &scrambledPng ? "/cover.png" : "/cover.jpg"), *damaged);
        auto image = loadCover (writeFile (temp.file (name + "/song.wav"), {}), nullptr);
        // Decoders may rescue part of a damaged picture or give up, so both results pass; an image
        // of another width does not.
        EXPECT_TRUE (! image.isValid() || image.getWidth() == 64) << name;
    }

    // No picture anywhere.
    EXPECT_FALSE (loadCover (writeFile (temp.file ("none/song.wav"), {}), nullptr).isValid());
}
} // namespace
