#include "ArtFinishes.h"
#include "ArtFonts.h"
#include "PlateArt.h"
#include "PlateLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

using namespace ovrinplayer::artwork;

namespace
{
// In picture pixels: the plate "right around" a mark starts past its anti-aliased edge and the
// print's own shadow, and stays close enough to be what the eye compares the mark with.
constexpr int ringGap = 3;
constexpr int ringWidth = 3;
constexpr double minContrast = 3.0;

/** WCAG relative luminance of an sRGB colour. */
double relativeLuminance (double r, double g, double b)
{
    const auto linear = [] (double c) {
        c /= 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    };

    return 0.2126 * linear (r) + 0.7152 * linear (g) + 0.0722 * linear (b);
}

double contrastRatio (double a, double b)
{
    return (std::max (a, b) + 0.05) / (std::min (a, b) + 0.05);
}

/** A square boolean mask of picture pixels with its origin. */
struct Mask
{
    juce::Rectangle<int> area;
    std::vector<bool> on;

    bool at (int x, int y) const
    {
        return area.contains (x, y) && on[(size_t) ((y - area.getY()) * area.getWidth() + x - area.getX())];
    }
};

/** Grows a mask by r pixels in every direction (a square neighbourhood), rows then columns. */
Mask grown (const Mask& m, int r)
{
    const auto w = m.area.getWidth(), h = m.area.getHeight();
    std::vector<bool> rows ((size_t) (w * h)), out ((size_t) (w * h));

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = std::max (0, x - r); k <= std::min (w - 1, x + r) && ! rows[(size_t) (y * w + x)]; ++k)
                rows[(size_t) (y * w + x)] = m.on[(size_t) (y * w + k)];

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = std::max (0, y - r); k <= std::min (h - 1, y + r) && ! out[(size_t) (y * w + x)]; ++k)
                out[(size_t) (y * w + x)] = rows[(size_t) (k * w + x)];

    return { m.area, out };
}

/** Coverage (0..255) of a path drawn at picture scale, over an area of picture pixels. */
juce::Image coverage (const std::vector<const juce::Path*>& paths, juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);

    for (const auto* p : paths)
        g.fillPath (*p, juce::AffineTransform::scale (layout::pictureScale).translated ((float) -area.getX(), (float) -area.getY()));

    return image;
}

/** The knob with the ring cut round it and the shadow at its foot is not plate: the scale's
    ticks start where it ends.
*/
bool onKnob (int x, int y)
{
    const auto centre = juce::Point<float> (layout::knobCentreX, layout::knobCentreY) * layout::pictureScale;
    return centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) < 62.0f * layout::pictureScale;
}

/** The pixels a mark is judged by: its solid inside (the ink) and a ring of plate around it
    that no other mark comes near.
*/
struct MarkProbe
{
    juce::String legend;
    int index;
    std::vector<juce::Point<int>> ink, ring;
};

std::vector<MarkProbe> probesFor (bool pressed)
{
    const auto legends = plateLegends (pressed);
    const juce::Rectangle<int> plateArea (0, 0, (int) (layout::plateWidth * layout::pictureScale), (int) (layout::plateHeight * layout::pictureScale));

    // Everything printed, grown by the gap: no mark's ring may fall on another mark or its shadow.
    std::vector<const juce::Path*> all;
    for (const auto& l : legends)
        for (const auto& m : l.marks)
            all.push_back (&m);

    Mask printed { plateArea, std::vector<bool> ((size_t) plateArea.getWidth() * (size_t) plateArea.getHeight()) };
    {
        const auto image = coverage (all, plateArea);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < plateArea.getHeight(); ++y)
            for (int x = 0; x < plateArea.getWidth(); ++x)
                printed.on[(size_t) (y * plateArea.getWidth() + x)] = *data.getPixelPointer (x, y) > 8;
    }
    const auto nearPrint = grown (printed, ringGap);

    std::vector<MarkProbe> probes;

    for (const auto& l : legends)
    {
        for (size_t i = 0; i < l.marks.size(); ++i)
        {
            const auto area = (l.marks[i].getBounds() * layout::pictureScale).getSmallestIntegerContainer().expanded (ringGap + ringWidth + 1);
            const auto image = coverage ({ &l.marks[i] }, area);
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

            Mask touched { area, std::vector<bool> ((size_t) (area.getWidth() * area.getHeight())) };
            MarkProbe probe { l.text, (int) i, {}, {} };

            // Thin marks (the scale's ticks) may have no fully covered pixel: take the most covered.
            for (auto solid : { 230, 160, 100 })
            {
                probe.ink.clear();

                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                        if (*data.getPixelPointer (x, y) >= solid)
                            probe.ink.push_back ({ area.getX() + x, area.getY() + y });

                if (probe.ink.size() >= 4)
                    break;
            }

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    touched.on[(size_t) (y * area.getWidth() + x)] = *data.getPixelPointer (x, y) > 8;

            const auto inner = grown (touched, ringGap), outer = grown (touched, ringGap + ringWidth);

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (outer.at (x, y) && ! inner.at (x, y) && ! nearPrint.at (x, y) && plateArea.contains (x, y) && ! onKnob (x, y))
                        probe.ring.push_back ({ x, y });

            probes.push_back (std::move (probe));
        }
    }

    return probes;
}

struct Reading
{
    double contrast;
    juce::String where;
};

/** The mark's ink against its surroundings: the mean colour of its inside against the ring's
    pixels, taken at the ring's tenth percentile so that a mark half over a stripe it fades on
    counts as faded.
*/
double markContrast (const juce::Image& picture, juce::Point<int> origin, const MarkProbe& probe)
{
    const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
    double r = 0.0, g = 0.0, b = 0.0;

    for (auto p : probe.ink)
    {
        const auto c = data.getPixelColour (p.x - origin.x, p.y - origin.y);
        r += c.getRed();
        g += c.getGreen();
        b += c.getBlue();
    }

    const auto n = (double) probe.ink.size();
    const auto ink = relativeLuminance (r / n, g / n, b / n);

    std::vector<double> ratios;
    for (auto p : probe.ring)
    {
        const auto c = data.getPixelColour (p.x - origin.x, p.y - origin.y);
        ratios.push_back (contrastRatio (ink, relativeLuminance (c.getRed(), c.getGreen(), c.getBlue())));
    }

    std::sort (ratios.begin(), ratios.end());
    return ratios[ratios.size() / 10];
}

juce::Image loadOutput (const juce::String& name)
{
    return juce::ImageFileFormat::loadFrom (juce::File (OVRIN_ART_OUTPUT_DIR).getChildFile (name));
}

class LegendContrast : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        setArtFontFolder (juce::File (OVRIN_ART_FONT_DIR));
        up = probesFor (false);
        pressed = probesFor (true);
    }

    static inline std::vector<MarkProbe> up, pressed;
};
} // namespace

TEST_F (LegendContrast, EveryMarkHasAnInsideAndPlainPlateAroundIt)
{
    ASSERT_FALSE (up.empty());

    for (const auto* probes : { &up, &pressed })
        for (const auto& p : *probes)
        {
            EXPECT_GE (p.ink.size(), 4u) << p.legend << " mark " << p.index;
            EXPECT_GE (p.ring.size(), 20u) << p.legend << " mark " << p.index;
        }
}

TEST_F (LegendContrast, EveryMarkOnEveryPlateStandsOutFromThePlateAroundIt)
{
    const juce::Point<int> stripOrigin { (int) (layout::pressedStrip.x * layout::pictureScale), (int) (layout::pressedStrip.y * layout::pictureScale) };
    const auto strip = (layout::toRect (layout::pressedStrip) * layout::pictureScale).toNearestInt();

    for (int finish = 0; finish < numFinishes; ++finish)
    {
        const auto stem = finishStem (finish);
        SCOPED_TRACE (stem);
        const auto plate = loadOutput ("plate-" + stem + ".jpg");
        const auto pressedStrip = loadOutput ("pressed-" + stem + ".jpg");
        ASSERT_TRUE (plate.isValid() && pressedStrip.isValid());

        Reading lowest { 1.0e9, {} };

        const auto judge = [&] (const juce::Image& picture, juce::Point<int> origin, const std::vector<MarkProbe>& probes, const char* which, bool onlyInStrip) {
            for (const auto& p : probes)
            {
                if (onlyInStrip && ! std::all_of (p.ring.begin(), p.ring.end(), [&] (auto q) { return strip.contains (q); }))
                    continue;

                const auto contrast = markContrast (picture, origin, p);
                const auto where = juce::String (which) + " " + p.legend + " mark " + juce::String (p.index);
                EXPECT_GE (contrast, minContrast) << where.toStdString();

                if (contrast < lowest.contrast)
                    lowest = { contrast, where };
            }
        };

        judge (plate, {}, up, "plate", false);
        judge (pressedStrip, stripOrigin, pressed, "pressed", true);

        std::cout << "[ contrast ] " << stem << ": lowest " << juce::String (lowest.contrast, 2) << " : 1 (" << lowest.where << ")" << std::endl;
    }
}
