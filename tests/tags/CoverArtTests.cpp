#include "tags/CoverArt.h"
#include "tags/TagReader.h"

#include "TagFixtures.h"

#include <gtest/gtest.h>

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

juce::int64 count (const Bytes& bytes) { return imagePixelCount (bytes.data(), bytes.size()); }

/** A GIF header: logical screen, optional global colour table, blocks. */
Bytes gif (int screenWidth, int screenHeight, const Bytes& blocks, int flags = 0x80)
{
    ByteWriter w;
    w.text ("GIF89a").u16le (screenWidth).u16le (screenHeight).u8 (flags).u8 (0).u8 (0);

    if ((flags & 0x80) != 0)
        w.zeros ((size_t) 3 * (2u << (flags & 7)));

    w.raw (blocks);
    return w.bytes;
}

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
    w.u8 (0xff).u8 (0xd8).u8 (0xff).u8 (0xe0).u16be (4).u16be (0);
    w.u8 (0xff).u8 (0xc2).u16be (11).u8 (8).u16be (height).u16be (width).u8 (1).u8 (1).u8 (0x11).u8 (0);

    for (int i = 0; i < scans; ++i)
        w.u8 (0xff).u8 (0xda).u16be (8).u8 (1).u8 (1).u8 (0).u8 (0).u8 (0).u8 (0).u8 (0x12).u8 (0x34);

    w.u8 (0xff).u8 (0xd9);
    return w.bytes;
}

TEST (CoverArt, PixelCountsFromHeaders)
{
    auto png = toBytes (pngPicture (37, 21));
    auto jpeg = toBytes (jpegPicture (64, 48));

    ByteWriter extension;
    extension.u8 (0x21).u8 (0xf9).u8 (4).zeros (4).u8 (0).raw (imageDescriptor (300, 50));

    ASSERT_GE (png.size(), 24u);
    auto hugePng = png;
    std::fill (hugePng.begin() + 16, hugePng.begin() + 24, (juce::uint8) 0xff);

    struct Case
    {
        const char* what;
        Bytes bytes;
        juce::int64 expected;
    };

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
        auto corner = cover.getPixelAt (5, 5), other = cover.getPixelAt (70, 35);
        EXPECT_GT (corner.getBrightness(), 0.95f) << name;
        EXPECT_NEAR (other.getFloatRed(), 1.0f, 0.05f) << name;
        EXPECT_NEAR (other.getFloatGreen(), juce::Colours::orange.getFloatGreen(), 0.05f) << name;
        EXPECT_LT (other.getFloatBlue(), 0.08f) << name;
    }

    // Embedded: an ID3 front cover as a JPEG.
    ByteWriter apic;
    apic.u8 (0).text ("image/jpeg").u8 (0).u8 (3).u8 (0).raw (toBytes (jpegPicture (600, 450)));
    ByteWriter mp3;
    mp3.raw (id3Tag (3, id3Frame (3, "APIC", apic.bytes))).zeros (500);
    auto cover = loadCover (temp.write ("embedded.mp3", mp3.bytes), nullptr);
    ASSERT_TRUE (cover.isValid());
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
        auto side = 10 + i;
        writeFile (folder.getChildFile (names[i]), names[i].endsWith (".png") ? pngPicture (side, side) : jpegPicture (side, side));
    }

    auto track = writeFile (folder.getChildFile ("song.flac"), {});

    for (int i = 0; i < names.size(); ++i)
    {
        TagInfo info;
        findFolderPicture (track, info);
        EXPECT_EQ (imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize()), (10 + i) * (10 + i)) << names[i];
        folder.getChildFile (names[i]).deleteFile();
    }

    TagInfo none;
    findFolderPicture (track, none);
    EXPECT_TRUE (none.picture.isEmpty());

    // Unusable pictures are passed over: too large, not a known picture, broken.
    auto other = temp.file ("other");
    auto otherTrack = writeFile (other.getChildFile ("song.mp3"), {});
    auto big = toBytes (jpegPicture (20, 20));
    big.resize (20 * 1024 * 1024, 0);
    temp.write ("other/cover.jpg", big);
    writeFile (other.getChildFile ("cover.png"), juce::MemoryBlock ("BM not a png", 12));
    writeFile (other.getChildFile ("folder.jpg"), juce::MemoryBlock ("\xff\xd8\xff", 3));
    writeFile (other.getChildFile ("front.png"), pngPicture (33, 11));

    TagInfo info;
    findFolderPicture (otherTrack, info);
    EXPECT_EQ (imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize()), 33 * 11);
}

TEST (CoverArt, UnusableEmbeddedPicturesGiveWayToTheFolder)
{
    TempFolder temp;

    // The only embedded picture is a BMP: the cover.jpg beside the track is used.
    ByteWriter bmp;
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
    std::copy (side.bytes.begin(), side.bytes.end(), claims.begin() + 16);
    temp.write ("claims/cover.png", claims);
    EXPECT_FALSE (loadCover (writeFile (temp.file ("claims/song.wav"), {}), nullptr).isValid());

    // A picture whose header is fine but whose data does not decode.
    auto broken = toBytes (pngPicture (60, 50));
    broken.resize (40);
    temp.write ("broken/cover.png", broken);
    EXPECT_FALSE (loadCover (writeFile (temp.file ("broken/song.wav"), {}), nullptr).isValid());

    // Grey and palette pictures as other writers make them decode too.
    for (auto* name : { "cover.jpg", "cover.png" })
    {
        auto folder = temp.file (juce::String ("grey-") + name);
        auto track = writeFile (folder.getChildFile ("song.wav"), {});
        ASSERT_TRUE (runEncoder ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=48x32", "-frames:v", "1", "-pix_fmt", juce::String (name).endsWith ("jpg") ? "gray" : "pal8", folder.getChildFile (name).getFullPathName() }));
        auto image = loadCover (track, nullptr);
        EXPECT_EQ (image.getWidth(), 48) << name;
        EXPECT_EQ (image.getHeight(), 32) << name;
    }

    // Damaged pictures whose headers pass: cut short, or with their coded data overwritten.
    auto cutJpeg = toBytes (jpegPicture (64, 64));
    cutJpeg.resize (cutJpeg.size() / 2);
    auto scrambledJpeg = toBytes (jpegPicture (64, 64));
    for (size_t i = scrambledJpeg.size() / 2; i < scrambledJpeg.size() - 2; i += 3)
        scrambledJpeg[i] = 0xff;
    auto scrambledPng = toBytes (pngPicture (64, 64));
    for (size_t i = 41; i < scrambledPng.size() - 12; ++i)
        scrambledPng[i] ^= 0x5a;

    int n = 0;

    for (auto* damaged : { &cutJpeg, &scrambledJpeg, &scrambledPng })
    {
        auto name = "damaged" + juce::String (n++);
        temp.write (name + (damaged == &scrambledPng ? "/cover.png" : "/cover.jpg"), *damaged);
        auto image = loadCover (writeFile (temp.file (name + "/song.wav"), {}), nullptr);
        EXPECT_TRUE (! image.isValid() || image.getWidth() == 64) << name;
    }

    // No picture anywhere.
    EXPECT_FALSE (loadCover (writeFile (temp.file ("none/song.wav"), {}), nullptr).isValid());
}
} // namespace
