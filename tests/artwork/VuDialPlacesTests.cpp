#include "ArtFonts.h"
#include "VuDialArt.h"

#include <gtest/gtest.h>

using namespace ovrinplayer::artwork;

namespace
{
/** Darkest and brightest pixel of an area. */
juce::Range<float> brightnessRange (const juce::Image& image, juce::Rectangle<int> area)
{
    auto low = 1.0f, high = 0.0f;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto b = image.getPixelAt (x, y).getPerceivedBrightness();
            low = juce::jmin (low, b);
            high = juce::jmax (high, b);
        }

    return { low, high };
}
} // namespace

TEST (VuDialPlaces, TheChannelLabelAndTheHubFallOnPlainPaper)
{
    setArtFontFolder (juce::File (OVRIN_ART_FONT_DIR));

    // The screen draws "L" / "R" at (10, 98, 20, 16) of each meter window and the needle's hub,
    // an ellipse from (67, 105) 44 wide, over the dial stretched three times into the window.
    const juce::Rectangle<int> label (30, 294, 60, 48);
    const juce::Rectangle<int> hub (201 - 6, 315 - 6, 132 + 12, 354 - 315 + 6);

    for (const auto teal : { false, true })
    {
        SCOPED_TRACE (teal ? "teal" : "warm");
        const auto dial = makeVuDial (teal);

        // Dark ink on the cream dial pulls the darkest pixel down, bright ink on the teal one
        // lifts the brightest; the lamps' fall-off and the grain stay well inside these limits.
        const auto plain = [teal] (juce::Range<float> r) { return teal ? r.getEnd() < 0.3f : r.getStart() > 0.45f; };

        for (const auto& area : { label, hub })
        {
            const auto range = brightnessRange (dial, area);
            EXPECT_TRUE (plain (range)) << area.toString() << " " << range.getStart() << ".." << range.getEnd();
        }

        // The same measure sees the print just above the hub.
        EXPECT_FALSE (plain (brightnessRange (dial, { 201, 230, 132, 30 })));
    }
}
