/*
 * Holds the one palette that the screens share and swaps it when a finish is applied. applyFinish
 * overwrites that palette in place and raises a generation number, by which colours cached earlier
 * can be recognised as stale. The lookups by finish clamp their index, so an out-of-range number
 * still yields a table entry. Pictures come from the data built into the binary, found by a name
 * derived from the file name.
 */
#include "Skins.h"

#include "ScreenPalette.h"

#include <BinaryData.h>
#include <juce_events/juce_events.h>

namespace ovrinplayer
{
namespace
{
    // Copies one text member out of every finish row, so the stem and menu text arrays keep the
    // table's order and cannot drift from it.
    constexpr std::array<const char*, numFinishes> tableColumn (const char* Finish::*field)
    {
        std::array<const char*, numFinishes> column {};

        for (size_t i = 0; i < column.size(); ++i)
            column[i] = finishTable[i].*field;

        return column;
    }
} // namespace

const std::array<const char*, numFinishes> finishStems = tableColumn (&Finish::stem);
const std::array<const char*, numFinishes> finishMenuTexts = tableColumn (&Finish::menuText);

namespace
{
    const juce::Colour blue (96, 150, 255);
    const juce::Colour softRed (255, 74, 74);
    const juce::Colour green (60, 228, 122);
    const juce::Colour yellow (255, 198, 44);
    const juce::Colour white (226, 230, 238);
    const juce::Colour orange (255, 142, 40);
    const juce::Colour skyBlue (92, 172, 255);
    const juce::Colour red (255, 48, 30);

    struct FlagColours
    {
        juce::Colour primary, secondary;
    };

    // Entry 0 belongs to finish firstFlagFinish, so the order must follow the finish table. An
    // entry left out still compiles and leaves a transparent black pair at the end.
    const std::array<FlagColours, numFinishes - firstFlagFinish> flagColours { {
        { blue, red },       // USA
        { orange, red },     // Netherlands
        { blue, red },       // United Kingdom
        { yellow, red },     // Germany
        { yellow, red },     // Belgium
        { green, yellow },   // Brazil
        { white, red },      // Japan
        { green, red },      // Italy
        { softRed, white },  // Canada
        { softRed, yellow }, // Spain
        { blue, red },       // France
        { skyBlue, white },  // Greece
        { softRed, blue },   // Chile
        { green, yellow },   // South Africa
        { softRed, white },  // Turkey
        { blue, red },       // Australia
    } };

    ScreenPalette& mutableScreenPalette()
    {
        // The LED map outlives the framework's own statics; making one picture first keeps the
        // image leak counter alive until the palette is gone.
        static ScreenPalette palette = [] {
            const juce::Image warmUp (juce::Image::ARGB, 1, 1, false);
            return ScreenPalette::metal();
        }();
        return palette;
    }

    // A finish below firstFlagFinish gives a negative index and gets the first flag's colours; one
    // past the end gets the last flag's.
    const FlagColours& flagEntry (int finish)
    {
        return flagColours[(size_t) juce::jlimit (0, (int) flagColours.size() - 1, finish - firstFlagFinish)];
    }
} // namespace

// The reference stays valid, but its contents change with the next applyFinish.
const ScreenPalette& screenPalette()
{
    return mutableScreenPalette();
}

juce::String finishStem (int finish)
{
    return finishStems[(size_t) juce::jlimit (0, numFinishes - 1, finish)];
}

FinishGroup finishGroup (int finish)
{
    return finishTable[(size_t) juce::jlimit (0, numFinishes - 1, finish)].group;
}

juce::Colour flagPrimaryColour (int finish)
{
    return flagEntry (finish).primary;
}

juce::Colour flagSecondaryColour (int finish)
{
    return flagEntry (finish).secondary;
}

// Follows the naming of the embedded data's identifiers: "leds-x.png" becomes "ledsx_png".
juce::String resourceNameFor (const juce::String& fileName)
{
    return fileName.removeCharacters ("-").replaceCharacter ('.', '_');
}

// An unknown name gives a null image. Otherwise the picture is shared with the image cache, so
// drawing into it would change what later callers get.
juce::Image loadImage (const juce::String& fileName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceNameFor (fileName).toRawUTF8(), size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (data, size);
}

namespace
{
    int paletteGeneration = 0;
}

int screenPaletteGeneration() noexcept
{
    return paletteGeneration;
}

void applyFinish (int finish, const juce::String& stem)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& palette = mutableScreenPalette();
    // Raised before the branch, so the early return for metal finishes counts too, as does
    // applying the same finish again.
    ++paletteGeneration;

    if (finish >= 0 && finish < firstFlagFinish)
    {
        // Replacing the whole palette also drops the LED map of an earlier flag finish.
        palette = ScreenPalette::metal();
        return;
    }

    const auto& colours = flagEntry (finish);
    palette = ScreenPalette::flag (colours.primary, colours.secondary);
    // Has to come after the assignment above, which resets ledMap. If the picture is not found,
    // the map stays null and the screens use the slots.
    palette.ledMap = loadImage ("leds-" + stem + ".png");
}
} // namespace ovrinplayer
