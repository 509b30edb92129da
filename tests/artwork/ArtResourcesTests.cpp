/*
 * Checks that the pictures embedded through BinaryData have the expected name, size and format,
 * and that the artwork generator reproduces them. The expected list is built from the finishes,
 * and each file name is turned into the identifier its data is looked up by. The same list drives
 * a byte comparison between a fresh generator run and the files in the built output folder. The
 * generator tests exist only where OVRIN_ARTWORK_GENERATOR is defined.
 */
#include "ArtFinishes.h"
#include "FlagArt.h"

#include "../support/TestMaterial.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using namespace ovrinplayer::artwork;

namespace
{
// Mirrors how JUCE names embedded files: hyphens vanish and the dot becomes an underscore, so
// "vu-warm.png" is looked up as "vuwarm_png". No other character is converted, so picture names
// must keep to letters, digits, hyphens and dots.
juce::String resourceName (const juce::String& fileName)
{
    return fileName.removeCharacters ("-").replaceCharacter ('.', '_');
}

struct Expected
{
    juce::String file;
    int width, height;
    bool png;
};

std::vector<Expected> expectedPictures()
{
    std::vector<Expected> list;

    for (int finish = 0; finish < numFinishes; ++finish)
    {
        const auto stem = finishStem (finish);
        list.push_back ({ "plate-" + stem + ".jpg", 2560, 1272, false });
        list.push_back ({ "pressed-" + stem + ".jpg", 2400, 208, false });
        list.push_back ({ "drawer-" + stem + ".jpg", 2560, 660, false });

        // Only flag finishes add a fourth picture; MetalsHaveNoLedMap checks the opposite case.
        if (isFlagFinish (finish))
            list.push_back ({ "leds-" + stem + ".png", 31, 24, true });
    }

    list.push_back ({ "vu-warm.png", 534, 354, true });
    list.push_back ({ "vu-teal.png", 534, 354, true });
    list.push_back ({ "ovrin-badge.png", 512, 512, true });

    for (const auto* name : { "ovrin-knob.png", "ovrin-fader.png", "ovrin-power.png" })
        list.push_back ({ name, 1, 1, true });

    return list;
}

// The length is checked first so that short data is never read past its end. Both sides are cast
// to unsigned bytes because 0x89 or 0xff would be negative in a signed char and never match.
bool hasSignature (const char* data, int size, std::initializer_list<int> bytes)
{
    if (size < (int) bytes.size())
        return false;

    int i = 0;
    for (auto b : bytes)
        if ((juce::uint8) data[i++] != (juce::uint8) b)
            return false;

    return true;
}
} // namespace

TEST (ArtResources, EveryPictureIsEmbeddedUnderItsNameWithItsSizeAndFormat)
{
    const auto expected = expectedPictures();
    // Three pictures for each of 19 finishes, 16 LED maps and 6 single pictures make 79; a new
    // finish or flag must change these numbers too.
    EXPECT_EQ (expected.size(), (size_t) (3 * 19 + 16 + 6));

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.file);
        const auto name = resourceName (e.file);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (juce::String (BinaryData::getNamedResourceOriginalFilename (name.toRawUTF8())), e.file);

        if (e.png)
            EXPECT_TRUE (hasSignature (data, size, { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }));
        else
            EXPECT_TRUE (hasSignature (data, size, { 0xff, 0xd8, 0xff }));

        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), e.width);
        EXPECT_EQ (image.getHeight(), e.height);
    }
}

TEST (ArtResources, ThePlaceholdersAreTransparentAndTheBadgeHasAlpha)
{
    for (const auto* name : { "ovrinknob_png", "ovrinfader_png", "ovrinpower_png" })
    {
        SCOPED_TRACE (name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr);
        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid());
        // The placeholders are expected to be 1 x 1, so this one pixel is the whole picture.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    }

    int size = 0;
    const auto* data = BinaryData::getNamedResource ("ovrinbadge_png", size);
    ASSERT_NE (data, nullptr);
    const auto badge = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    EXPECT_TRUE (badge.hasAlphaChannel());
    EXPECT_EQ (badge.getPixelAt (0, 0).getAlpha(), 0); // a round badge leaves its corners clear
}

TEST (ArtResources, MetalsHaveNoLedMap)
{
    for (const auto* name : { "ledssilver_png", "ledschampagne_png", "ledsgraphite_png" })
    {
        int size = 0;
        // BinaryData returns null for a name it doesn't know.
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << name;
    }
}

#ifdef OVRIN_ARTWORK_GENERATOR
TEST (ArtResources, TheGeneratorWritesTheSameBytesEveryRun)
{
    ovrintest::TempFolder folder;
    const auto out = folder.file ("out");
    const juce::File built (OVRIN_ART_OUTPUT_DIR);

    ASSERT_EQ (ovrintest::runProgram ({ OVRIN_ARTWORK_GENERATOR, "--fonts", OVRIN_ART_FONT_DIR, "--out", out.getFullPathName() }), 0);

    int compared = 0;
    for (const auto& e : expectedPictures())
    {
        SCOPED_TRACE (e.file);
        juce::MemoryBlock again, before;
        ASSERT_TRUE (out.getChildFile (e.file).loadFileAsData (again));
        ASSERT_TRUE (built.getChildFile (e.file).loadFileAsData (before));
        // Compares the encoded files, not decoded pixels, so a change in compression or metadata
        // fails as well.
        EXPECT_TRUE (again == before);
        ++compared;
    }

    // Keeps an empty list from passing without a comparison.
    EXPECT_GT (compared, 0);
}

// Exit code 2 is expected for an option without its value, a missing --out and an unknown option
// alike.
TEST (ArtResources, TheGeneratorRefusesAnIncompleteCommandLine)
{
    EXPECT_EQ (ovrintest::runProgram ({ OVRIN_ARTWORK_GENERATOR, "--out" }), 2);
    EXPECT_EQ (ovrintest::runProgram ({ OVRIN_ARTWORK_GENERATOR, "--fonts", OVRIN_ART_FONT_DIR }), 2);
    EXPECT_EQ (ovrintest::runProgram ({ OVRIN_ARTWORK_GENERATOR, "--colour", "red" }), 2);
}
#endif
