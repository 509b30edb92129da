/*
 * Checks how applying a finish fills the screen palette, how the embedded pictures are named,
 * found and loaded, and that the finish tables keep their order. The palette tests call
 * applyFinish and then read what screenPalette returns, a reference to one shared object that
 * outlives each test. Tests that leave a flag applied therefore put "silver" back at the end, and
 * the check of the starting palette has to run before them. The picture tests go from file name to
 * resource name to embedded bytes, and mostly read just the header of a picture instead of
 * decoding it.
 */
#include <faceplate/ScreenPalette.h>
#include <faceplate/Skin.h>
#include <faceplate/Skins.h>

#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <iterator>

namespace
{
using ovrinplayer::ScreenPalette;

// The image cache and the message-thread checks need the framework running on this thread.
class SkinsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI framework;
};

// A null pointer from the lookup is what marks a resource as absent. The size is a required out
// parameter and is ignored here.
bool hasResource (const juce::String& fileName)
{
    int size = 0;
    return BinaryData::getNamedResource (ovrinplayer::resourceNameFor (fileName).toRawUTF8(), size) != nullptr;
}

// Colour channels may be off by one because many slots are a primary colour times a factor,
// rounded to whole numbers. Alpha has no such slack: each slot checked here must be fully opaque.
void expectColour (juce::Colour actual, int r, int g, int b, const char* slot)
{
    EXPECT_NEAR (actual.getRed(), r, 1) << slot;
    EXPECT_NEAR (actual.getGreen(), g, 1) << slot;
    EXPECT_NEAR (actual.getBlue(), b, 1) << slot;
    EXPECT_EQ (actual.getAlpha(), 255) << slot;
}

// Compares slot by slot without tolerance, so a single slot left over from a flag fails and is
// named by its index. The LED map is checked separately, since a metal finish must leave it
// invalid.
void expectMetal (const ScreenPalette& p)
{
    const auto expected = ScreenPalette::metal().slots();
    const auto actual = p.slots();

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (actual[i], expected[i]) << "slot " << i;

    EXPECT_FALSE (p.ledMap.isValid());
}

// Must stay the first test of the program: nothing has applied a finish yet.
TEST_F (SkinsTest, StartsWithTheMetalPalette)
{
    // These literal values pin the metal palette itself. The later metal checks compare with
    // ScreenPalette::metal() and would silently follow a change made there.
    const auto& p = ovrinplayer::screenPalette();
    expectColour (p.dimText, 70, 200, 188, "dimText");
    expectColour (p.brightText, 205, 255, 246, "brightText");
    expectColour (p.playhead, 255, 48, 30, "playhead");
    expectColour (p.screenAccent, 110, 245, 226, "screenAccent");
    expectColour (p.screenBack, 1, 7, 7, "screenBack");
    expectColour (p.oddRow, 3, 12, 12, "oddRow");
    EXPECT_FALSE (p.ledMap.isValid());
}

TEST_F (SkinsTest, FlagSlotsComeFromItsTwoColours)
{
    // USA: blue (96, 150, 255) with red (255, 48, 30).
    ovrinplayer::applyFinish (3, "usa");
    // Fetched once and read again after each later applyFinish, so the palette has to be updated
    // in place.
    const auto& p = ovrinplayer::screenPalette();

    // Worked for the three channels: 96 x 0.82 = 78.7, 150 x 0.82 = 123 and 255 x 0.82 = 209.1.
    expectColour (p.dimText, 79, 123, 209, "dimText");        // x 0.82
    // Toward white means adding a share of the distance to 255: 96 + 0.7 x 159 = 207.3.
    expectColour (p.brightText, 207, 223, 255, "brightText"); // 70 % toward white
    expectColour (p.wavePlayed, 144, 181, 255, "wavePlayed"); // 30 % toward white
    // About 0.42 of the primary: 96 gives 40, 150 gives 63, 255 gives 107. The darker slots below
    // are smaller fractions of the same primary, such as 0.12 for segmentOff.
    expectColour (p.waveUnplayed, 40, 63, 107, "waveUnplayed");
    // The playhead and the hot slot take the secondary colour undimmed; the other slots checked
    // here derive from the primary.
    expectColour (p.playhead, 255, 48, 30, "playhead");
    expectColour (p.screenAccent, 96, 150, 255, "screenAccent");
    expectColour (p.hot, 255, 48, 30, "hot");
    expectColour (p.segmentOff, 12, 18, 31, "segmentOff");
    expectColour (p.screenBack, 3, 4, 8, "screenBack");
    expectColour (p.rule, 28, 44, 74, "rule");
    expectColour (p.coverBack, 9, 14, 23, "coverBack");
    expectColour (p.dialEdge, 4, 6, 10, "dialEdge");
    expectColour (p.dialMiddle, 10, 15, 26, "dialMiddle");
    expectColour (p.headerBack, 6, 10, 17, "headerBack");
    expectColour (p.selectedRow, 20, 32, 54, "selectedRow");
    expectColour (p.oddRow, 5, 8, 13, "oddRow");

    // Canada: soft red (255, 74, 74) with white (226, 230, 238) as the secondary.
    ovrinplayer::applyFinish (11, "canada");
    expectColour (p.screenAccent, 255, 74, 74, "screenAccent");
    expectColour (p.dimText, 209, 61, 61, "dimText");
    expectColour (p.hot, 226, 230, 238, "hot");
    expectColour (p.playhead, 226, 230, 238, "playhead");

    // Every flag takes its own entry of the table.
    for (int finish = ovrinplayer::firstFlagFinish; finish < ovrinplayer::numFinishes; ++finish)
    {
        // Accent and hot are unscaled copies of the two table colours, so the loop can compare
        // them exactly.
        ovrinplayer::applyFinish (finish, ovrinplayer::finishStem (finish));
        EXPECT_EQ (p.screenAccent, ovrinplayer::flagPrimaryColour (finish)) << finish;
        EXPECT_EQ (p.hot, ovrinplayer::flagSecondaryColour (finish)) << finish;
        // Validity must follow the presence of the picture both ways, so a map left from the
        // previous flag cannot stand in for a missing one.
        EXPECT_EQ (p.ledMap.isValid(), hasResource ("leds-" + ovrinplayer::finishStem (finish) + ".png")) << finish;
    }

    // An index past the table takes the last flag's colours.
    ovrinplayer::applyFinish (40, "australia");
    // The flags run from 3 to 18, so index 40 is clamped to 18. The stem passed along still names
    // the LED picture.
    EXPECT_EQ (p.screenAccent, ovrinplayer::flagPrimaryColour (18));
    EXPECT_EQ (p.hot, ovrinplayer::flagSecondaryColour (18));

    ovrinplayer::applyFinish (0, "silver");
}

TEST_F (SkinsTest, EachFlagTintsTheScreensWithItsOwnPair)
{
    const juce::Colour blue (96, 150, 255), softRed (255, 74, 74), green (60, 228, 122), yellow (255, 198, 44), white (226, 230, 238),
        orange (255, 142, 40), skyBlue (92, 172, 255), red (255, 48, 30);

    // Row order matters: row i stands for finish firstFlagFinish + i, so "japan" in row 6 is
    // finish 9.
    const struct
    {
        const char* stem;
        juce::Colour primary, secondary;
    } flags[] = {
        { "usa", blue, red },
        { "netherlands", orange, red },
        { "uk", blue, red },
        { "germany", yellow, red },
        { "belgium", yellow, red },
        { "brazil", green, yellow },
        { "japan", white, red },
        { "italy", green, red },
        { "canada", softRed, white },
        { "spain", softRed, yellow },
        { "france", blue, red },
        { "greece", skyBlue, white },
        { "chile", softRed, blue },
        { "southafrica", green, yellow },
        { "turkey", softRed, white },
        { "australia", blue, red },
    };

    const auto& p = ovrinplayer::screenPalette();

    for (int i = 0; i < (int) std::size (flags); ++i)
    {
        const auto finish = ovrinplayer::firstFlagFinish + i;
        // Stops at the first stem out of step, because every colour compared after that would
        // belong to the wrong flag.
        ASSERT_EQ (ovrinplayer::finishStem (finish), juce::String (flags[i].stem));

        ovrinplayer::applyFinish (finish, flags[i].stem);
        EXPECT_EQ (p.screenAccent, flags[i].primary) << flags[i].stem;
        EXPECT_EQ (p.playhead, flags[i].secondary) << flags[i].stem;
        EXPECT_EQ (p.hot, flags[i].secondary) << flags[i].stem;
    }

    ovrinplayer::applyFinish (0, "silver");
}

TEST_F (SkinsTest, MetalFinishesShareOnePaletteAndDropTheLedMap)
{
    for (int metal = 0; metal < ovrinplayer::firstFlagFinish; ++metal)
    {
        // A flag goes in before each metal finish, so the metal palette must really be written
        // again. The inequality below proves that the palette was not metal beforehand.
        ovrinplayer::applyFinish (9, "japan");
        EXPECT_NE (ovrinplayer::screenPalette().screenAccent, ScreenPalette::metal().screenAccent);

        ovrinplayer::applyFinish (metal, ovrinplayer::finishStem (metal));
        expectMetal (ovrinplayer::screenPalette());
    }
}

TEST_F (SkinsTest, ResourceNamesAndMissingPictures)
{
    // Hyphens vanish and dots become underscores, wherever they stand: "a-b-c.d.e" becomes
    // "abc_d_e".
    const struct
    {
        const char* file;
        const char* resource;
    } names[] = {
        { "plate-silver.jpg", "platesilver_jpg" },
        { "pressed-southafrica.jpg", "pressedsouthafrica_jpg" },
        { "leds-uk.png", "ledsuk_png" },
        { "vu-warm.png", "vuwarm_png" },
        { "Oswald-500.ttf", "Oswald500_ttf" },
        { "a-b-c.d.e", "abc_d_e" },
    };

    for (const auto& n : names)
        EXPECT_EQ (ovrinplayer::resourceNameFor (n.file), juce::String (n.resource));

    EXPECT_FALSE (ovrinplayer::loadImage ("plate-nowhere.jpg").isValid());
    EXPECT_FALSE (ovrinplayer::loadImage ("").isValid());

    // A resource that is not a picture decodes to nothing rather than failing.
    ASSERT_TRUE (hasResource ("Oswald-500.ttf"));
    // The resource is known to exist at this point, so an invalid image can come from the decoding
    // step and not from a failed lookup.
    EXPECT_FALSE (ovrinplayer::loadImage ("Oswald-500.ttf").isValid());
}

// The defaults mean that nothing was recognised. A JPEG without a frame marker keeps its format
// flag but has a size of 0 x 0.
struct PictureHeader
{
    bool jpeg = false, png = false;
    int width = 0, height = 0;
};

// Size and format from the file's own header, so every picture of every finish can be checked
// without decoding (and caching) dozens of full-size photographs.
PictureHeader readPictureHeader (const juce::String& fileName)
{
    // The lookup fills in the size, which bounds the reads below.
    int size = 0;
    const auto* data = reinterpret_cast<const juce::uint8*> (BinaryData::getNamedResource (ovrinplayer::resourceNameFor (fileName).toRawUTF8(), size));
    PictureHeader header;

    if (data == nullptr)
        return header;

    // Reads past the end give 0 instead of overrunning the data. The bytes 0x0a 0x00 give 10 x 256
    // + 0 = 2560.
    const auto bigEndian16 = [&] (int at) { return at + 2 <= size ? (data[at] << 8) | data[at + 1] : 0; };
    const auto bigEndian32 = [&] (int at) { return (bigEndian16 (at) << 16) | bigEndian16 (at + 2); };

    // After the 8-byte signature comes the IHDR chunk, with the width at byte 16 and the height at
    // byte 20, hence the minimum of 24 bytes.
    if (size >= 24 && std::memcmp (data, "\x89PNG\r\n\x1a\n", 8) == 0)
    {
        header.png = true;
        header.width = bigEndian32 (16);
        header.height = bigEndian32 (20);
        return header;
    }

    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return header;

    header.jpeg = true;

    // Walk the segments to the first start-of-frame marker.
    for (int at = 2; at + 9 <= size && data[at] == 0xff;)
    {
        const auto marker = data[at + 1];

        // Frame markers lie in 0xc0 to 0xcf, but 0xc4, 0xc8 and 0xcc in that range do not start a
        // frame and must be stepped over.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
        {
            // Height comes before width. Marker, length and precision take five bytes and the two
            // sizes four more, which is the nine bytes the loop condition asks for.
            header.height = bigEndian16 (at + 5);
            header.width = bigEndian16 (at + 7);
            break;
        }

        // The stored length counts its own two bytes but not the two of the marker. Even a length
        // of 0 moves on by two, so the walk ends.
        at += 2 + bigEndian16 (at + 2);
    }

    return header;
}

TEST_F (SkinsTest, EveryFinishHasItsPicturesInTheirFormatsAndSizes)
{
    // A missing picture yields a default header and so fails on its format and on both sizes, with
    // the file name in the message.
    const auto expectPicture = [] (const juce::String& file, bool jpeg, int width, int height) {
        const auto header = readPictureHeader (file);
        EXPECT_EQ (header.jpeg, jpeg) << file;
        EXPECT_EQ (header.png, ! jpeg) << file;
        EXPECT_EQ (header.width, width) << file;
        EXPECT_EQ (header.height, height) << file;
    };

    for (int finish = 0; finish < ovrinplayer::numFinishes; ++finish)
    {
        const auto stem = ovrinplayer::finishStem (finish);
        expectPicture ("plate-" + stem + ".jpg", true, 2560, 1272);
        expectPicture ("pressed-" + stem + ".jpg", true, 2400, 208);
        expectPicture ("drawer-" + stem + ".jpg", true, 2560, 660);

        // The LED picture has one pixel per spectrum segment: 31 bands across and 24 segments
        // down.
        if (finish >= ovrinplayer::firstFlagFinish)
            expectPicture ("leds-" + stem + ".png", false, 31, 24);
        else
            EXPECT_FALSE (hasResource ("leds-" + stem + ".png")) << stem;
    }

    expectPicture ("vu-warm.png", false, 534, 354);
    expectPicture ("vu-teal.png", false, 534, 354);

    // The headers agree with what the framework decodes, and a picture is decoded once.
    for (const auto* file : { "pressed-graphite.jpg", "leds-japan.png", "vu-teal.png" })
    {
        const auto image = ovrinplayer::loadImage (file);
        const auto header = readPictureHeader (file);
        ASSERT_TRUE (image.isValid()) << file;
        EXPECT_EQ (image.getWidth(), header.width) << file;
        EXPECT_EQ (image.getHeight(), header.height) << file;
        // The first image is still held here, so equal pixel data means that the second load
        // shares it instead of decoding again.
        EXPECT_EQ (ovrinplayer::loadImage (file).getPixelData(), image.getPixelData()) << file;
    }
}

TEST (FinishTable, StemsAndMenuTextsLineUp)
{
    // Samples from the start, middle and end of both tables, so an entry added to or dropped from
    // one of them shows up as a shift.
    EXPECT_STREQ (ovrinplayer::finishStems[0], "silver");
    EXPECT_STREQ (ovrinplayer::finishMenuTexts[5], "United Kingdom");
    EXPECT_STREQ (ovrinplayer::finishStems[16], "southafrica");
    EXPECT_STREQ (ovrinplayer::finishMenuTexts[16], "South Africa");
    EXPECT_STREQ (ovrinplayer::finishStems[18], "australia");

    using ovrinplayer::FinishGroup;
    // Indexed by the finish clamped to 0..3: -1 counts as finish 0, and 3 stands for all the flags
    // and for the index one past the table.
    const FinishGroup groups[] = { FinishGroup::metal, FinishGroup::metal, FinishGroup::darkMetal, FinishGroup::flag };

    for (int finish = -1; finish < ovrinplayer::numFinishes + 1; ++finish)
        EXPECT_EQ (ovrinplayer::finishGroup (finish), groups[juce::jlimit (0, 3, finish)]) << finish;

    // Out-of-range finishes take the nearest end of the table.
    EXPECT_EQ (ovrinplayer::finishStem (-5), "silver");
    EXPECT_EQ (ovrinplayer::finishStem (99), "australia");

    const ovrinplayer::Skin skin;
    EXPECT_EQ (skin.finish, 0);
    EXPECT_EQ (skin.vu, 0);
    static_assert (sizeof (ovrinplayer::Skin) == 8, "two 32-bit fields");
}
} // namespace
