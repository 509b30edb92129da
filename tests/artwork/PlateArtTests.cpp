/*
 * Checks the plate and its pressed strip, either drawn on the spot by makePlatePictures or loaded
 * as JPEG from the output folder. Design rectangles from the layout go through inPicture to become
 * picture pixels, and the probe functions then measure brightness or difference there. The strip
 * is a cut-out of the plate with its own coordinates, so stripOrigin is added to go from strip to
 * plate and subtracted to go back. Exact pixel checks use drawn pictures; loaded ones get
 * thresholds that leave room for compression.
 */
#include "ArtFinishes.h"
#include "ArtFonts.h"
#include "PictureProbe.h"
#include "PlateArt.h"
#include "PlateLayout.h"

#include <gtest/gtest.h>

using namespace ovrinplayer::artwork;
using namespace ovrintest::art;

namespace
{
// Rounds outwards, so pixels the rectangle covers only in part are included. Tests that want just
// the inside reduce the result.
juce::Rectangle<int> inPicture (juce::Rectangle<float> design)
{
    return (design * layout::pictureScale).getSmallestIntegerContainer();
}

// An unreadable file gives an invalid image, so callers assert isValid before they measure.
juce::Image loadOutput (const juce::String& name)
{
    return juce::ImageFileFormat::loadFrom (juce::File (OVRIN_ART_OUTPUT_DIR).getChildFile (name));
}

/** What the panel cuts from the pressed strip for a button, in strip pixels. */
juce::Rectangle<int> pressedPatch (int index)
{
    // Works at two pixels per design unit and leaves 8 pixels on either side of the button. With
    // centre 200 and width 100 the patch starts at (200 - 50 - 40) * 2 - 8 = 212 and is 216 wide.
    // It must match what the panel cuts, or the test of the pixels outside loses its meaning.
    const auto& b = layout::buttons[(size_t) index];
    return { (b.centre - b.width / 2 - 40) * 2 - 8, 82, 2 * b.width + 16, 92 };
}

/** Darkest and brightest pixel of an area. */
juce::Range<double> lumaRange (const juce::Image& image, juce::Rectangle<int> area)
{
    // Each end starts at the opposite extreme, so the first pixel replaces both.
    auto low = 255.0, high = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // The area must lie inside the picture: beyond it meanLuma returns -1, which would
            // become the darkest value.
            const auto luma = meanLuma (image, { x, y, 1, 1 });
            low = juce::jmin (low, luma);
            high = juce::jmax (high, luma);
        }

    return { low, high };
}

const juce::Point<int> stripOrigin { (int) (layout::pressedStrip.x * layout::pictureScale),
                                     (int) (layout::pressedStrip.y* layout::pictureScale) };

class PlateArt : public ::testing::Test
{
protected:
    // Runs once before the suite's first test, so the font folder is set before any plate is
    // drawn.
    static void SetUpTestSuite() { setArtFontFolder (juce::File (OVRIN_ART_FONT_DIR)); }
};
} // namespace

TEST_F (PlateArt, ScreenWindowsAreDarkInsideTheirLightBezelOnTheMetals)
{
    struct Case
    {
        const char* stem;
        // Graphite is a dark metal, so it gets a much lower limit than the two light ones.
        double minAround; // plate brightness around the windows
    };

    for (const auto& c : { Case { "silver", 120.0 }, Case { "champagne", 120.0 }, Case { "graphite", 30.0 } })
    {
        SCOPED_TRACE (c.stem);
        const auto plate = loadOutput (juce::String ("plate-") + c.stem + ".jpg");
        ASSERT_TRUE (plate.isValid());

        for (const auto& frame : layout::screenFrames)
        {
            const auto window = inPicture (layout::toRect (frame));
            // The inset is in design units and the window in picture pixels, hence the factor of
            // 2.
            const auto inside = meanLuma (plate, window.reduced (2 * layout::screenInset));
            // The band runs from 12 to 22 pixels outside the window, which keeps the window's own
            // edge out of the mean.
            const auto around = meanLumaAround (plate, window, 12, 10);
            EXPECT_LT (inside, 12.0);
            EXPECT_GT (around, c.minAround);
            // Needed on graphite, where the limits alone are loose: 31 around and 11 inside would
            // pass both, yet differ by only 20.
            EXPECT_GT (around, inside + 25.0);
        }
    }
}

TEST_F (PlateArt, FlagPlatesKeepTheWindowsDark)
{
    for (const auto* stem : { "usa", "japan", "greece" })
    {
        SCOPED_TRACE (stem);
        const auto plate = loadOutput (juce::String ("plate-") + stem + ".jpg");
        ASSERT_TRUE (plate.isValid());

        // Only the inside is held to a limit, since the brightness around a window depends on the
        // flag's colours.
        for (const auto& frame : layout::screenFrames)
            EXPECT_LT (meanLuma (plate, inPicture (layout::toRect (frame)).reduced (2 * layout::screenInset)), 12.0);
    }
}

TEST_F (PlateArt, PressedStripIsThePlateOutsideTheButtonsAndDiffersOnThem)
{
    for (int finish : { 0, 2, 3, 9 })
    {
        SCOPED_TRACE (finishStem (finish));
        // Drawn here rather than loaded, because JPEG noise would break the exact comparison
        // below.
        const auto pictures = makePlatePictures (finish);
        ASSERT_EQ (pictures.pressed.getWidth(), 2400);
        ASSERT_EQ (pictures.pressed.getHeight(), 208);

        // Outside every patch the panel pastes, not one pixel may differ.
        const juce::Image::BitmapData strip (pictures.pressed, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData plate (pictures.plate, juce::Image::BitmapData::readOnly);
        int differentOutside = 0;
        juce::Point<int> firstDifference;

        for (int y = 0; y < pictures.pressed.getHeight(); ++y)
            for (int x = 0; x < pictures.pressed.getWidth(); ++x)
            {
                bool onPatch = false;
                // Stops at the first patch that holds the pixel; one is enough to excuse it.
                for (int i = 0; i < 9 && ! onPatch; ++i)
                    onPatch = pressedPatch (i).contains (x, y);

                if (! onPatch && strip.getPixelColour (x, y) != plate.getPixelColour (stripOrigin.x + x, stripOrigin.y + y))
                {
                    // The increment comes after the comparison, so only the first differing pixel
                    // is stored for the message.
                    if (differentOutside++ == 0)
                        firstDifference = { x, y };
                }
            }

        EXPECT_EQ (differentOutside, 0) << "first at " << firstDifference.toString();

        for (int i = 0; i < 9; ++i)
        {
            // The face is found in plate pixels and moved into the strip's; meanDifference then
            // adds stripOrigin again for the plate side.
            const auto face = inPicture (layout::buttonFace (i)) - stripOrigin;
            // The mean is per channel, so over 6 means that a pixel's three channels together
            // change by more than 18 levels on average.
            EXPECT_GT (meanDifference (pictures.pressed, {}, pictures.plate, stripOrigin, face), 6.0) << "button " << i;
        }
    }
}

TEST_F (PlateArt, EmbeddedPressedStripLinesUpWithTheEmbeddedPlate)
{
    for (const auto* stem : { "silver", "graphite", "uk" })
    {
        SCOPED_TRACE (stem);
        const auto plate = loadOutput (juce::String ("plate-") + stem + ".jpg");
        const auto pressed = loadOutput (juce::String ("pressed-") + stem + ".jpg");
        ASSERT_TRUE (plate.isValid() && pressed.isValid());

        // Between the buttons and above them: only compression noise may differ. One pixel off
        // would show the brushing and print shifted.
        const juce::Rectangle<int> lampRow { 0, 0, 2400, 60 };
        // Both bands avoid the button patches, which take rows 82 to 173 of the strip's 208.
        const juce::Rectangle<int> labels { 0, 180, 2400, 28 };
        EXPECT_LT (meanDifference (pressed, {}, plate, stripOrigin, lampRow), 2.5);
        EXPECT_LT (meanDifference (pressed, {}, plate, stripOrigin, labels), 2.5);
        // Shows that the limits above can detect a shift: reading the plate 2 pixels to the right
        // must raise the difference by more than 0.5.
        EXPECT_GT (meanDifference (pressed, {}, plate, stripOrigin + juce::Point<int> (2, 0), labels),
                   meanDifference (pressed, {}, plate, stripOrigin, labels) + 0.5);
    }
}

TEST_F (PlateArt, TheSameFinishDrawsTheSamePixels)
{
    // Two separate calls, so any grain or noise in the drawing has to depend on the finish alone
    // and not on state left by the first call.
    const auto a = makePlatePictures (4);
    const auto b = makePlatePictures (4);
    EXPECT_EQ (countDifferentPixels (a.plate, {}, b.plate, {}, a.plate.getBounds()), 0);
    EXPECT_EQ (countDifferentPixels (a.pressed, {}, b.pressed, {}, a.pressed.getBounds()), 0);
}

TEST_F (PlateArt, TheInfoMarkAndUpdateLinkPlacesAreLeftPlain)
{
    for (const auto* stem : { "silver", "champagne", "graphite" })
    {
        SCOPED_TRACE (stem);
        const auto plate = loadOutput (juce::String ("plate-") + stem + ".jpg");
        ASSERT_TRUE (plate.isValid());
        const auto lightInk = juce::String (stem) == "graphite";

        // Dark ink on the light metals would pull the darkest pixel down, light ink on graphite
        // the brightest up. The places grown by 4 are the panel's hover repaint of the mark.
        for (const auto& place : { layout::infoMark, layout::updateLink })
        {
            // Grown in design units before scaling, so the margin of 4 scales with the place.
            const auto range = lumaRange (plate, inPicture (layout::toRect (place).expanded (4.0f)));

            // One limit serves both cases: light ink shows in the brightest pixel, dark ink in the
            // darkest. A mean could hide a thin stroke.
            if (lightInk)
                EXPECT_LT (range.getEnd(), 110.0);
            else
                EXPECT_GT (range.getStart(), 110.0);
        }
    }
}

TEST_F (PlateArt, TheScreensSitOnTheBezelOfTheirWindows)
{
    // The screens paint their frame reduced by the inset, square-cornered and opaque; the ring
    // left around them must be the window's own dark bezel, corners included.
    for (const auto* stem : { "silver", "champagne", "graphite", "japan" })
    {
        SCOPED_TRACE (stem);
        const auto plate = loadOutput (juce::String ("plate-") + stem + ".jpg");
        ASSERT_TRUE (plate.isValid());

        for (const auto& frame : layout::screenFrames)
        {
            const auto window = inPicture (layout::toRect (frame));
            const auto screen = window.reduced (2 * layout::screenInset);
            // Gap 0 starts the ring right at the screen's edge. The margin stops one pixel short
            // of the window's edge, where outward rounding may have taken in some of the plate.
            const auto ring = meanLumaAround (plate, screen, 0, 2 * layout::screenInset - 1);
            EXPECT_LT (ring, 40.0) << window.toString();

            // Right and bottom edges are exclusive, so those corners move in by 2 to keep the 2 x
            // 2 sample inside the screen: with a right edge of 150 it covers columns 148 and 149.
            for (const auto corner : { screen.getTopLeft(), screen.getTopRight() - juce::Point<int> (2, 0), screen.getBottomLeft() - juce::Point<int> (0, 2), screen.getBottomRight() - juce::Point<int> (2, 2) })
                EXPECT_LT (meanLuma (plate, { corner.x, corner.y, 2, 2 }), 20.0) << window.toString() << " " << corner.toString();
        }
    }
}

TEST_F (PlateArt, TheKnobScaleMarksWhereThePointerStands)
{
    // Ink at the pointer's angles for silence, the quarters and full volume; plain plate halfway
    // to the next mark. Dark ink on the light metals, light on graphite: only the contrast counts.
    for (const auto* stem : { "silver", "champagne", "graphite" })
    {
        SCOPED_TRACE (stem);
        const auto plate = loadOutput (juce::String ("plate-") + stem + ".jpg");
        ASSERT_TRUE (plate.isValid());

        // Angles run clockwise from straight up: 0 is above the knob's centre and 90 to its right.
        // The cosine is subtracted because y grows downwards. The 2 x 2 mean evens out the edge
        // pixels of a thin tick.
        const auto sample = [&] (float degrees) {
            const auto a = juce::degreesToRadians (degrees);
            const auto r = 66.5f;
            const auto p = juce::Point<float> (layout::knobCentreX + r * std::sin (a), layout::knobCentreY - r * std::cos (a)) * layout::pictureScale;
            return meanLuma (plate, { juce::roundToInt (p.x) - 1, juce::roundToInt (p.y) - 1, 2, 2 });
        };

        for (const auto volume : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            // The pointer sweeps 270 degrees: volume 0 is at -135, 0.5 at 0 and 1 at 135.
            const auto degrees = volume * 270.0f - 135.0f;
            // Full volume is the end of the sweep, so its neighbour is taken backwards, at 128.25
            // degrees, to stay within the scale.
            const auto beside = sample (degrees + (volume < 1.0f ? 6.75f : -6.75f));
            EXPECT_GT (std::abs (sample (degrees) - beside), 40.0) << "volume " << volume;
        }
    }
}

TEST_F (PlateArt, TheRepeatCapLeavesRoomForThePanelsOne)
{
    // With repeat one the panel prints a "1" in (653, 564, 14, 16), on the repeat button's cap,
    // up or pressed: the cap's own legend must stay clear of it.
    const auto box = layout::toRect ({ 653, 564, 14, 16 }).expanded (2.0f);

    for (const auto* stem : { "silver", "graphite", "usa" })
    {
        SCOPED_TRACE (stem);
        const auto plate = loadOutput (juce::String ("plate-") + stem + ".jpg");
        const auto pressed = loadOutput (juce::String ("pressed-") + stem + ".jpg");
        ASSERT_TRUE (plate.isValid() && pressed.isValid());
        // Dark caps would show a legend by their brightest pixel, light caps by their darkest;
        // this picks the end of the range to test.
        const auto darkCaps = juce::String (stem) == "graphite";

        // One box is measured at its place on the plate and, less stripOrigin, at the same place
        // in the strip.
        for (const auto& [picture, area] : { std::pair { &plate, inPicture (box) }, std::pair { &pressed, inPicture (box) - stripOrigin } })
        {
            const auto range = lumaRange (*picture, area);
            const auto darkest = range.getStart(), brightest = range.getEnd();

            if (darkCaps)
                EXPECT_LT (brightest, 150.0) << area.toString();
            else
                EXPECT_GT (darkest, 100.0) << area.toString();
        }
    }
}
