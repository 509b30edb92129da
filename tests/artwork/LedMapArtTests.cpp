/*
 * Checks the LED map drawn for a flag index: its size, that its pixels are fully opaque for each
 * index below numFlags, and the colours at chosen points of three flags. The tests call makeLedMap
 * for a new picture and share no state. Where colour matters, hueOf first reduces a pixel to a
 * coarse class, so the assertions don't depend on exact shades.
 */
#include "FlagArt.h"
#include "LedMapArt.h"

#include <gtest/gtest.h>

using namespace ovrinplayer::artwork;

namespace
{
// Unscoped, so that a value converts to the plain int index makeLedMap is called with.
enum Flag
{
    germany = 3,
    japan = 6,
    france = 10
};

enum class Hue
{
    black,
    white,
    red,
    yellow,
    blue,
    other
};

/** The colour class of an LED, whatever exact shade the flag's painter uses. */
Hue hueOf (juce::Colour c)
{
    const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();

    // The classes don't overlap, and a shade between them, such as (150, 150, 150), ends up as
    // other, so a badly blended pixel fails whatever colour was expected.
    if (r < 60 && g < 60 && b < 60)
        return Hue::black;
    if (r > 200 && g > 200 && b > 200)
        return Hue::white;
    if (b > r + 60 && b > g)
        return Hue::blue;
    if (r > 150 && g > 140 && b < 100)
        return Hue::yellow;
    if (r > 120 && g < 90 && b < 110)
        return Hue::red;

    return Hue::other;
}
} // namespace

TEST (LedMapArt, EveryFlagFillsTheWholeOpaqueMap)
{
    for (int flag = 0; flag < numFlags; ++flag)
    {
        const auto map = makeLedMap (flag);
        ASSERT_EQ (map.getWidth(), 31);
        ASSERT_EQ (map.getHeight(), 24);

        int opaque = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 31; ++x)
                opaque += map.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;

        EXPECT_EQ (opaque, 31 * 24) << "flag " << flag;
    }
}

TEST (LedMapArt, StripesLandOnTheirRowsAndColumns)
{
    const auto germany = makeLedMap (Flag::germany);
    // Both edges and the middle. Rows 3, 12 and 20 lie well inside the thirds of 24 rows: 0-7,
    // 8-15 and 16-23.
    for (int x : { 0, 15, 30 })
    {
        EXPECT_EQ (hueOf (germany.getPixelAt (x, 3)), Hue::black) << x;
        EXPECT_EQ (hueOf (germany.getPixelAt (x, 12)), Hue::red) << x;
        EXPECT_EQ (hueOf (germany.getPixelAt (x, 20)), Hue::yellow) << x;
    }

    const auto france = makeLedMap (Flag::france);
    // A third of 31 columns is about 10.3, so columns 4, 15 and 26 stay clear of the blended
    // borders.
    for (int y : { 0, 12, 23 })
    {
        EXPECT_EQ (hueOf (france.getPixelAt (4, y)), Hue::blue) << y;
        EXPECT_EQ (hueOf (france.getPixelAt (15, y)), Hue::white) << y;
        EXPECT_EQ (hueOf (france.getPixelAt (26, y)), Hue::red) << y;
    }

    // Japan: the red disc in the middle of a white field; no blend of the two in the corners.
    const auto japan = makeLedMap (Flag::japan);
    EXPECT_EQ (hueOf (japan.getPixelAt (15, 12)), Hue::red);
    EXPECT_EQ (hueOf (japan.getPixelAt (0, 0)), Hue::white);
    // White allows any channels above 200, so a faint pink would pass as white; equal red and
    // green rule that tint out.
    EXPECT_EQ (japan.getPixelAt (0, 0).getRed(), japan.getPixelAt (0, 0).getGreen());
}
