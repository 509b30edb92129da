/*
 * Checks the surfaces that other art is laid on: how coverArea fits a shape of a given aspect over
 * a rectangle, the metal surfaces, and the drawer with its dark well. The first two need only
 * numbers and small pictures. The drawer is drawn at full size, after the font folder is set, and
 * measured through the probe functions.
 */
#include "ArtFonts.h"
#include "DrawerArt.h"
#include "MetalArt.h"
#include "PictureProbe.h"
#include "PlateLayout.h"

#include <gtest/gtest.h>

using namespace ovrinplayer::artwork;
using namespace ovrintest::art;

TEST (SurfaceArt, FlagsCoverTheSurfaceWithoutDistortion)
{
    const juce::Rectangle<float> plate (0.0f, 0.0f, 1280.0f, 636.0f);

    // The plate's own ratio is about 2.01, so both directions are covered: 1.5 keeps the width of
    // 1280 and grows to about 853 high, while 3.0 keeps the height of 636 and grows to 1908 wide.
    for (float aspect : { 1.5f, 1.9f, 2.0f, 1280.0f / 636.0f, 3.0f })
    {
        const auto area = coverArea (aspect, plate);
        EXPECT_NEAR (area.getWidth() / area.getHeight(), aspect, 1.0e-4f) << aspect;
        // The slight growth absorbs float rounding where an edge of the area falls exactly on the
        // plate's.
        EXPECT_TRUE (area.expanded (0.01f).contains (plate)) << aspect;
        // Covering alone would allow an area of any size; one side must also match the plate's,
        // which makes it the smallest that covers.
        EXPECT_TRUE (area.getWidth() < plate.getWidth() + 0.01f || area.getHeight() < plate.getHeight() + 0.01f);
        EXPECT_NEAR (area.getCentreX(), plate.getCentreX(), 1.0e-3f);
        EXPECT_NEAR (area.getCentreY(), plate.getCentreY(), 1.0e-3f);
    }

    // A broken ratio gives the plain bounds rather than a degenerate area.
    EXPECT_EQ (coverArea (0.0f, plate), plate);
    // NaN compares false with any number, so a plain test for a ratio of zero or less would let it
    // through.
    EXPECT_EQ (coverArea (std::numeric_limits<float>::quiet_NaN(), plate), plate);
}

TEST (SurfaceArt, SurfacesAreLitFromAboveAndRepeatable)
{
    for (auto metal : { Metal::silver, Metal::champagne, Metal::graphite })
    {
        // The three surfaces differ only in the number after the size. The same number must repeat
        // exactly, and another must change more than 1000 of the 80,000 pixels.
        const auto a = makeMetalSurface (metal, 400, 200, 11, SurfaceLight {});
        const auto b = makeMetalSurface (metal, 400, 200, 11, SurfaceLight {});
        const auto c = makeMetalSurface (metal, 400, 200, 12, SurfaceLight {});
        EXPECT_EQ (countDifferentPixels (a, {}, b, {}, a.getBounds()), 0);
        EXPECT_GT (countDifferentPixels (a, {}, c, {}, a.getBounds()), 1000);
        // Compares the top 40 rows with the bottom 40, averaging over the full width so that grain
        // doesn't decide the result.
        EXPECT_GT (meanLuma (a, { 0, 0, 400, 40 }), meanLuma (a, { 0, 160, 400, 40 }));
    }

    // Degenerate sizes still give a picture.
    EXPECT_EQ (makeMetalSurface (Metal::silver, 0, -3, 1, SurfaceLight {}).getBounds(), juce::Rectangle<int> (0, 0, 1, 1));
}

TEST (SurfaceArt, DrawerHasADarkWellWhereTheTableSits)
{
    // These tests have no fixture, so the folder is set here, before the first drawer is drawn.
    setArtFontFolder (juce::File (OVRIN_ART_FONT_DIR));

    for (int finish : { 0, 1, 2, 5, 9 })
    {
        const auto drawer = makeDrawer (finish);
        ASSERT_EQ (drawer.getWidth(), 2560);
        ASSERT_EQ (drawer.getHeight(), 660);

        const auto well = (layout::toRect (layout::drawerWell) * layout::pictureScale).getSmallestIntegerContainer();
        // Drawn in by 4 pixels to keep the edge of the cut out of the mean.
        const auto inside = meanLuma (drawer, well.reduced (4));
        EXPECT_LT (inside, 10.0) << finish;

        // The first two finishes must be bright in themselves. The others may be dark, so they
        // only have to stand out from the well: with 9 inside, more than 34 around.
        if (finish < 2)
            EXPECT_GT (meanLumaAround (drawer, well, 16, 12), 110.0) << finish;
        else
            EXPECT_GT (meanLumaAround (drawer, well, 16, 12), inside + 25.0) << finish;

        // The table is square-cornered: its corners must lie on the floor, not on the cut's edge.
        for (const auto corner : { well.getTopLeft(), well.getTopRight() - juce::Point<int> (2, 0), well.getBottomLeft() - juce::Point<int> (0, 2), well.getBottomRight() - juce::Point<int> (2, 2) })
            EXPECT_LT (meanLuma (drawer, { corner.x, corner.y, 2, 2 }), 12.0) << finish << " " << corner.toString();
    }
}
