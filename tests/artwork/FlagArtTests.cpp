/*
 * Paints flags into off-screen images and checks their pixels: proportions, identifying colours,
 * coverage of the requested area, equal results across threads, and no output for invalid input.
 * Most tests go through renderFlag, which sets the font folder, fills the canvas with a marker
 * colour and paints one flag at its own aspect ratio; pixelAt and near then sample it by fractions
 * and compare with a tolerance. The coverage and invalid-input tests call paintFlag directly
 * because they need areas of their own. Flags are plain indices from 0 to numFlags - 1, and the
 * name table, the enum and the expected ratios all rely on the same order.
 */
#include "ArtFonts.h"
#include "FlagArt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace ovrinplayer::artwork
{
namespace
{
    // Indexed by flag number and used only in failure messages. The order must match the enum
    // below, or a failure would be reported under the wrong country.
    const char* const flagNames[numFlags] = { "usa", "netherlands", "uk", "germany", "belgium", "brazil", "japan", "italy", "canada", "spain", "france", "greece", "chile", "southafrica", "turkey", "australia" };

    // Nothing in any flag is this colour, so it shows where a flag left the canvas bare.
    const juce::Colour bare (0xffff00ff);

    // Returns an image of the given height whose width follows from the flag's ratio: usa at 650
    // becomes 1235 x 650. Safe to call from several threads as far as the font setup goes, which
    // the thread test depends on.
    juce::Image renderFlag (int flag, int height)
    {
        // The comma expression runs setArtFontFolder once, on the first call. Initialisation of a
        // local static is synchronised by the language, so threads arriving together wait until
        // the folder is set before they paint lettering.
        static const bool fontsSet = (setArtFontFolder (juce::File (OVRIN_ART_FONT_DIR)), true);
        juce::ignoreUnused (fontsSet);
        const int width = juce::roundToInt ((float) height * flagAspectRatio (flag));
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        // The marker is opaque, so a spot the flag misses keeps this colour and fails a probe
        // instead of passing as transparent.
        g.fillAll (bare);
        paintFlag (g, flag, image.getBounds().toFloat());
        return image;
    }

    // Exact comparison without tolerance. Both images must have the same pixel format, which holds
    // for images from renderFlag.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Without this check the row loop could read beyond a smaller second image.
        if (a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

        // Goes row by row and compares only width times pixel stride, because the bytes that may
        // pad the end of a line are not part of the picture.
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                return false;

        return true;
    }

    // Takes fractions of the width and height, so the same point works at any render size. On a
    // 912 x 480 usa flag, (0.42, 0.03) becomes column 383, row 14, inside the first stripe, which
    // is about 37 rows high. The limits keep a fraction of 1.0 on the last pixel instead of one
    // past it.
    juce::Colour pixelAt (const juce::Image& image, float fx, float fy)
    {
        return image.getPixelAt (juce::jlimit (0, image.getWidth() - 1, (int) (fx * (float) image.getWidth())),
                                 juce::jlimit (0, image.getHeight() - 1, (int) (fy * (float) image.getHeight())));
    }

    // Each channel may differ by the tolerance, which absorbs small rounding differences yet still
    // separates similar colours: Italy's middle, f1f2f1, is 13 to 14 steps away from pure white
    // and would not pass for it. Only the first colour's alpha is checked, so the painted pixel
    // must come first and the expected colour second.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() == 255;
    }

    // One expected colour at one point of a flag. Points belong well inside a shape, since an
    // antialiased edge would mix two colours and miss the tolerance.
    struct Probe
    {
        int flag;
        float x, y; // fractions of the flag's width and height
        // Alpha first, as 0xAARRGGBB.
        juce::uint32 colour;
        const char* what;
    };

    // Unscoped with an int base, so the names convert to the indices that paintFlag and the arrays
    // take. Values run from usa = 0 to australia = 15; a flag inserted in the middle shifts all
    // later ones and must be inserted at the same place in flagNames and the expected ratios.
    enum : int
    {
        usa,
        netherlands,
        uk,
        germany,
        belgium,
        brazil,
        japan,
        italy,
        canada,
        spain,
        france,
        greece,
        chile,
        southafrica,
        turkey,
        australia
    };

    // Points that tell each design apart, placed well inside their shapes.
    const Probe probes[] = {
        { usa, 0.42f, 0.03f, 0xffb31942, "first stripe red" },
        { usa, 0.42f, 0.115f, 0xffffffff, "second stripe white" },
        { usa, 0.42f, 0.97f, 0xffb31942, "last stripe red" },
        { usa, 0.126f / 1.9f, 0.054f, 0xff0a3161, "canton blue between stars" },

        { netherlands, 0.5f, 1.0f / 6.0f, 0xffae1c28, "red on top" },
        { netherlands, 0.5f, 0.5f, 0xffffffff, "white middle" },
        { netherlands, 0.5f, 5.0f / 6.0f, 0xff21468b, "blue at the bottom" },

        { uk, 0.5f, 0.5f, 0xffc8102e, "red cross centre" },
        { uk, 0.5f, 0.04f, 0xffc8102e, "red cross upright" },
        { uk, 0.04f, 0.5f, 0xffc8102e, "red cross arm" },
        { uk, 26.0f / 60.0f, 0.04f, 0xffffffff, "white border of the cross" },
        { uk, 15.0f / 60.0f, 2.0f / 30.0f, 0xff012169, "blue field" },
        { uk, 15.0f / 60.0f, 8.6f / 30.0f, 0xffc8102e, "upper hoist: red below the diagonal" },
        { uk, 15.0f / 60.0f, 6.0f / 30.0f, 0xffffffff, "upper hoist: broad white above" },
        { uk, 15.0f / 60.0f, 23.6f / 30.0f, 0xffc8102e, "lower hoist: red below the diagonal" },
        { uk, 15.0f / 60.0f, 21.0f / 30.0f, 0xffffffff, "lower hoist: broad white above" },
        { uk, 45.0f / 60.0f, 6.4f / 30.0f, 0xffc8102e, "upper fly: red above the diagonal" },
        { uk, 45.0f / 60.0f, 9.0f / 30.0f, 0xffffffff, "upper fly: broad white below" },
        { uk, 45.0f / 60.0f, 21.4f / 30.0f, 0xffc8102e, "lower fly: red above the diagonal" },
        { uk, 45.0f / 60.0f, 24.0f / 30.0f, 0xffffffff, "lower fly: broad white below" },

        { germany, 0.5f, 1.0f / 6.0f, 0xff000000, "black on top" },
        { germany, 0.5f, 0.5f, 0xffdd0000, "red middle" },
        { germany, 0.5f, 5.0f / 6.0f, 0xffffce00, "gold at the bottom" },

        { belgium, 1.0f / 6.0f, 0.5f, 0xff000000, "black at the hoist" },
        { belgium, 0.5f, 0.5f, 0xfffdda24, "yellow middle" },
        { belgium, 5.0f / 6.0f, 0.5f, 0xffef3340, "red at the fly" },

        { brazil, 0.03f, 0.04f, 0xff009c3b, "green field" },
        { brazil, 0.5f, 2.8f / 14.0f, 0xffffdf00, "yellow rhombus" },
        { brazil, 0.9f, 0.5f, 0xffffdf00, "rhombus reaches towards the fly" },
        { brazil, 0.5f, 7.6f / 14.0f, 0xff002776, "blue disc below the band" },
        { brazil, 10.6f / 20.0f, 10.0f / 14.0f, 0xff002776, "blue disc near its bottom" },
        { brazil, 6.85f / 20.0f, 5.83f / 14.0f, 0xffffffff, "white band" },
        { brazil, 11.75f / 20.0f, 5.15f / 14.0f, 0xffffffff, "star above the band" },

        { japan, 0.5f, 0.5f, 0xffbc002d, "red disc" },
        { japan, 0.03f, 0.03f, 0xffffffff, "white corner" },
        { japan, 0.97f, 0.97f, 0xffffffff, "white corner" },
        { japan, 2.05f / 3.0f, 0.5f, 0xffbc002d, "disc 3/5 of the hoist across" },
        { japan, 2.15f / 3.0f, 0.5f, 0xffffffff, "white just outside the disc" },

        { italy, 1.0f / 6.0f, 0.5f, 0xff009246, "green at the hoist" },
        { italy, 0.5f, 0.5f, 0xfff1f2f1, "white middle" },
        { italy, 5.0f / 6.0f, 0.5f, 0xffce2b37, "red at the fly" },

        { canada, 0.1f, 0.5f, 0xffd80621, "red hoist band" },
        { canada, 0.9f, 0.5f, 0xffd80621, "red fly band" },
        { canada, 0.26f, 0.5f, 0xffffffff, "white square" },
        { canada, 0.5f, 0.04f, 0xffffffff, "white above the leaf" },
        { canada, 0.5f, 0.5f, 0xffd80621, "leaf" },
        { canada, 0.5f, 0.88f, 0xffd80621, "stem" },
        { canada, 0.52f, 0.88f, 0xffffffff, "beside the stem" },

        { spain, 0.8f, 0.1f, 0xffaa151b, "red top band" },
        { spain, 0.8f, 0.3f, 0xfff1bf00, "yellow band, twice as high" },
        { spain, 0.8f, 0.7f, 0xfff1bf00, "yellow band" },
        { spain, 0.8f, 0.9f, 0xffaa151b, "red bottom band" },
        { spain, 215.0f / 750.0f, 200.0f / 500.0f, 0xffad1519, "arms: red of Castile" },
        { spain, 178.0f / 750.0f, 280.0f / 500.0f, 0xffffffff, "arms: a pillar" },

        { france, 1.0f / 6.0f, 0.5f, 0xff002654, "blue at the hoist" },
        { france, 0.5f, 0.5f, 0xffffffff, "white middle" },
        { france, 5.0f / 6.0f, 0.5f, 0xffce1126, "red at the fly" },

        { greece, 0.8f, 1.0f / 18.0f, 0xff0d5eaf, "first stripe blue" },
        { greece, 0.8f, 3.0f / 18.0f, 0xffffffff, "second stripe white" },
        { greece, 0.8f, 17.0f / 18.0f, 0xff0d5eaf, "ninth stripe blue" },
        { greece, 1.0f / 27.0f, 1.0f / 18.0f, 0xff0d5eaf, "canton blue" },
        { greece, 8.0f / 27.0f, 3.0f / 18.0f, 0xff0d5eaf, "canton covers the white stripe" },
        { greece, 12.0f / 27.0f, 3.0f / 18.0f, 0xffffffff, "stripe resumes after the canton" },
        { greece, 5.0f / 27.0f, 5.0f / 18.0f, 0xffffffff, "cross centre" },
        { greece, 5.0f / 27.0f, 0.5f / 18.0f, 0xffffffff, "cross upright" },
        { greece, 0.5f / 27.0f, 5.0f / 18.0f, 0xffffffff, "cross arm" },

        { chile, 0.03f, 0.05f, 0xff0039a6, "blue canton" },
        { chile, 1.0f / 6.0f, 0.25f, 0xffffffff, "star centre" },
        { chile, 1.0f / 6.0f, 0.16f, 0xffffffff, "star's upper point" },
        { chile, 0.2059f, 0.169f, 0xff0039a6, "blue between the points" },
        { chile, 0.6f, 0.25f, 0xffffffff, "white fly" },
        { chile, 0.5f, 0.75f, 0xffd52b1e, "red lower half" },

        { southafrica, 0.9f, 0.1f, 0xffe03c31, "red top" },
        { southafrica, 0.9f, 0.9f, 0xff001489, "blue bottom" },
        { southafrica, 0.9f, 0.5f, 0xff007749, "green band" },
        { southafrica, 0.9f, 0.3667f, 0xffffffff, "white border" },
        { southafrica, 0.05f, 0.5f, 0xff000000, "black triangle" },
        { southafrica, 0.34f, 0.5f, 0xffffb81c, "gold border at the triangle's tip" },
        { southafrica, 0.03f, 0.04f, 0xff007749, "green arm from the corner" },

        { turkey, 0.05f, 0.05f, 0xffe30a17, "red field" },
        { turkey, 245.0f / 1200.0f, 0.5f, 0xffffffff, "crescent's back towards the hoist" },
        { turkey, 425.0f / 1200.0f, 210.0f / 800.0f, 0xffffffff, "crescent's upper horn" },
        { turkey, 475.0f / 1200.0f, 0.5f, 0xffe30a17, "crescent opens towards the fly" },
        { turkey, 683.0f / 1200.0f, 0.5f, 0xffffffff, "star" },
        { turkey, 900.0f / 1200.0f, 0.5f, 0xffe30a17, "red fly" },

        { australia, 0.25f, 0.25f, 0xffe4002b, "cross in the canton" },
        { australia, 0.6f, 0.3f, 0xff012169, "blue field" },
        { australia, 0.25f, 0.75f, 0xffffffff, "Commonwealth Star" },
        { australia, 0.03f, 0.97f, 0xff012169, "blue lower hoist" },
        { australia, 0.75f, 1.0f / 6.0f, 0xffffffff, "Gamma Crucis" },
        { australia, 0.75f, 5.0f / 6.0f, 0xffffffff, "Alpha Crucis" },
        { australia, 0.625f, 0.4375f, 0xffffffff, "Beta Crucis" },
        { australia, (1.5f + 2.0f / 9.0f) / 2.0f, 0.5f - 31.0f / 240.0f, 0xffffffff, "Delta Crucis" },
        { australia, 0.8f, 0.5f + 1.0f / 24.0f, 0xffffffff, "Epsilon Crucis" },
    };
} // namespace

TEST (FlagArt, AspectRatiosAreOfficial)
{
    // Width divided by height, in enum order. An entry left out would become 0 and fail for the
    // last flag.
    const float expected[numFlags] = { 1.9f, 1.5f, 2.0f, 5.0f / 3.0f, 15.0f / 13.0f, 10.0f / 7.0f, 1.5f, 1.5f, 2.0f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 2.0f };

    for (int flag = 0; flag < numFlags; ++flag)
        EXPECT_FLOAT_EQ (flagAspectRatio (flag), expected[flag]) << flagNames[flag];

    // The indices just below and just above the valid range must give the fallback ratio of 1.5
    // rather than read outside a table.
    EXPECT_FLOAT_EQ (flagAspectRatio (-1), 1.5f);
    EXPECT_FLOAT_EQ (flagAspectRatio (numFlags), 1.5f);
}

TEST (FlagArt, DesignsShowTheirIdentifyingColours)
{
    // Starts as null images and works as a cache: a flag is rendered at its first probe and reused
    // for the rest, so the probes may stand in any order.
    juce::Image images[numFlags];

    for (const auto& probe : probes)
    {
        auto& image = images[probe.flag];

        if (! image.isValid())
            image = renderFlag (probe.flag, 480);

        const auto found = pixelAt (image, probe.x, probe.y);
        // A non-fatal check, so one run reports every wrong point.
        EXPECT_TRUE (near (found, juce::Colour (probe.colour)))
            << flagNames[probe.flag] << ": " << probe.what << " at (" << probe.x << ", " << probe.y << ") is "
            << found.toDisplayString (true) << ", expected " << juce::Colour (probe.colour).toDisplayString (true);
    }
}

// Samples the star grid of the canton at its computed centres and halfway between neighbours. At a
// height of 650 each of the 13 stripes is exactly 50 rows high.
TEST (FlagArt, UsaHasFiftyStarsInNineRows)
{
    const auto image = renderFlag (usa, 650);
    // Coordinates here are in units of the flag's height, so x runs from 0 to 1.9 and must be
    // divided by the ratio to become a fraction of the width.
    const auto at = [&] (float x, float y) { return pixelAt (image, x / 1.9f, y); };
    int stars = 0;

    for (int row = 0; row < 9; ++row)
    {
        // Even rows use columns 0, 2 to 10 and hold six stars; odd rows use 1, 3 to 9 and hold
        // five. Five even and four odd rows give 5 x 6 + 4 x 5 = 50.
        for (int col = row % 2; col < 11; col += 2)
        {
            // The grid starts one step in from the corner: row 0, column 0 lies at (0.063, 0.054),
            // which is pixel (40, 35) at this size.
            const float x = 0.063f * (float) (col + 1), y = 0.054f * (float) (row + 1);
            stars += near (at (x, y), juce::Colours::white) ? 1 : 0;

            // The last star of a row has no neighbour to its right. The point tested is one column
            // step on, midway between two stars, and shows that they don't run together.
            if (col + 2 < 11)
            {
                EXPECT_TRUE (near (at (x + 0.063f, y), juce::Colour (0xff0a3161)))
                    << "blue between the stars of row " << row;
            }
        }
    }

    EXPECT_EQ (stars, 50);
    // The canton ends on the seventh stripe, a red one.
    EXPECT_TRUE (near (at (0.126f, 6.5f / 13.0f), juce::Colour (0xff0a3161)));
    // The middle of the seventh stripe, row 325, is blue inside the canton but red here beyond it;
    // the next line samples the white eighth stripe at row 375.
    EXPECT_TRUE (near (at (0.8f, 6.5f / 13.0f), juce::Colour (0xffb31942)));
    EXPECT_TRUE (near (at (0.8f, 7.5f / 13.0f), juce::Colours::white));
}

// Every flag must fill the given rectangle completely, whatever its proportions, and leave
// everything around it alone. The sizes deliberately ignore the flags' own ratios.
TEST (FlagArt, FillsExactlyItsAreaAtAnySize)
{
    struct Size
    {
        float x, y, w, h;
    };

    // The faceplate's size, an uneven placement, and the spectrum's LED map.
    const Size sizes[] = { { 0.0f, 0.0f, 2560.0f, 1272.0f }, { 10.5f, 7.25f, 301.0f, 163.5f }, { 3.0f, 2.0f, 31.0f, 24.0f } };

    for (const auto& size : sizes)
    {
        // Leaves at least three pixels of canvas to the right and below, so that paint running
        // over those edges is seen. The second size ends at 311.5 x 170.75 and gets a canvas of
        // 315 x 174.
        const int width = (int) std::ceil (size.x + size.w) + 3, height = (int) std::ceil (size.y + size.h) + 3;

        for (int flag = 0; flag < numFlags; ++flag)
        {
            juce::Image image (juce::Image::ARGB, width, height, true);
            {
                // The inner block ends this drawing context before the pixels are read back.
                juce::Graphics g (image);
                g.fillAll (bare);
                paintFlag (g, flag, { size.x, size.y, size.w, size.h });
            }

            int bareInside = 0, touchedOutside = 0;
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    // Counts only pixels at least one pixel away from the edge; those on the edge
                    // may be blended and belong to neither group. With x = 10.5 and a width of
                    // 301, inside covers columns 12 to 309.
                    const bool inside = (float) x >= size.x + 1 && (float) (x + 1) <= size.x + size.w - 1
                                        && (float) y >= size.y + 1 && (float) (y + 1) <= size.y + size.h - 1;
                    // Requires the whole pixel to lie beyond the area: for the same size, columns
                    // up to 9 and from 312. Here any deviation from the marker counts, even a
                    // faint blend.
                    const bool outside = (float) (x + 1) <= size.x || (float) x >= size.x + size.w
                                         || (float) (y + 1) <= size.y || (float) y >= size.y + size.h;
                    const auto c = pixels.getPixelColour (x, y);
                    bareInside += (inside && c == bare) ? 1 : 0;
                    touchedOutside += (outside && c != bare) ? 1 : 0;
                }
            }

            EXPECT_EQ (bareInside, 0) << flagNames[flag] << " at " << size.w << " x " << size.h;
            EXPECT_EQ (touchedOutside, 0) << flagNames[flag] << " at " << size.w << " x " << size.h;
        }
    }
}

TEST (FlagArt, PaintersOnSeveralThreadsGetTheSamePixels)
{
    // The first paints race here, lettering included; the reference comes afterwards.
    constexpr int numThreads = 4;
    // Sized before the threads start, so the outer vector never moves while they run, and each
    // thread writes only to its own entry. That way no lock is needed.
    std::vector<std::vector<juce::Image>> results (numThreads);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        // The thread number is captured by value because the loop changes it while the threads
        // run.
        threads.emplace_back ([t, &results] {
            results[(size_t) t].resize (numFlags);

            for (int i = 0; i < numFlags; ++i)
            {
                // Each thread walks the flags in steps of five from its own start: thread 0 takes
                // 0, 5, 10, 15, 4 and thread 1 takes 3, 8, 13, 2. Since 5 and 16 share no factor,
                // every flag comes up exactly once. If the number of flags became a multiple of
                // five, some would stay null images and fail the comparison.
                const int flag = (i * 5 + t * 3) % numFlags;
                results[(size_t) t][(size_t) flag] = renderFlag (flag, 140);
            }
        });
    }

    // All threads must have finished before the results are read, and a std::thread destroyed
    // while still joinable would terminate the program.
    for (auto& thread : threads)
        thread.join();

    for (int flag = 0; flag < numFlags; ++flag)
    {
        // Painted by one thread alone, after the race, so it can't be disturbed by other painters.
        const auto reference = renderFlag (flag, 140);

        for (int t = 0; t < numThreads; ++t)
            EXPECT_TRUE (samePixels (results[(size_t) t][(size_t) flag], reference)) << flagNames[flag] << " on thread " << t;
    }
}

TEST (FlagArt, UnknownFlagOrEmptyAreaPaintsNothing)
{
    // Cleared to transparent and not filled with the marker, so an untouched pixel reads as 0.
    juce::Image image (juce::Image::ARGB, 40, 30, true);
    juce::Graphics g (image);

    // The two nearest invalid indices, with an area that would otherwise be painted.
    paintFlag (g, -1, { 0.0f, 0.0f, 40.0f, 30.0f });
    paintFlag (g, numFlags, { 0.0f, 0.0f, 40.0f, 30.0f });
    paintFlag (g, japan, { 5.0f, 5.0f, 0.0f, 20.0f });
    // NaN makes every ordered comparison false, so a guard written only as width <= 0 would let it
    // through.
    paintFlag (g, japan, { 5.0f, 5.0f, std::nanf (""), 20.0f });

    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            // Fatal on purpose: a flag painted by mistake stops at its first pixel instead of
            // reporting up to 1200.
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0u);
        }
    }
}
} // namespace ovrinplayer::artwork
