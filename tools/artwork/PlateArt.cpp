#include "PlateArt.h"
#include "ArtFinishes.h"
#include "MetalArt.h"
#include "PlateLayout.h"
#include "PrintArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

namespace ovrinplayer::artwork
{
namespace
{
    using namespace layout;
    constexpr float pi = juce::MathConstants<float>::pi;

    /** A printed legend: its outline whole, and each of its marks (letters) on its own. */
    struct Legend
    {
        juce::Path whole;
        std::vector<juce::Path> marks;
    };

    /** The plate's lettering as outlines, made once from the typefaces. */
    struct PlatePrint
    {
        Legend brand;
        std::vector<Legend> buttonLabels, knobLabels;
    };

    const char* const buttonNames[9] = { "PREV", "PLAY/PAUSE", "STOP", "NEXT", "SHUFFLE", "REPEAT", "EVEN", "OPEN", "PLAYLIST" };

    Legend textLegend (const juce::String& text, const juce::String& fontFile, float height, float tracking, juce::Rectangle<float> area, juce::Justification justification)
    {
        return { textPath (text, fontFile, height, tracking, area, justification),
                 textGlyphs (text, fontFile, height, tracking, area, justification) };
    }

    const PlatePrint& platePrint()
    {
        static PlatePrint print;
        static std::once_flag once;

        std::call_once (once, [] {
            auto brand = textLegend ("OVRIN", "Oswald-600.ttf", 34.0f, 0.10f, { 40.0f, 9.0f, 200.0f, 40.0f }, juce::Justification::centredLeft);
            const auto b = brand.whole.getBounds();
            auto line = textLegend ("MUSIC PLAYER", "Inter-600.ttf", 10.5f, 0.32f, { b.getRight() + 13.0f, 0.0f, 200.0f, 20.0f }, juce::Justification::centredLeft);
            const auto onBaseline = juce::AffineTransform::translation (0.0f, b.getBottom() - line.whole.getBounds().getBottom());
            line.whole.applyTransform (onBaseline);
            brand.whole.addPath (line.whole);

            for (auto& letter : line.marks)
            {
                letter.applyTransform (onBaseline);
                brand.marks.push_back (letter);
            }

            print.brand = brand;

            for (int i = 0; i < 9; ++i)
            {
                const auto c = (float) buttons[(size_t) i].centre;
                print.buttonLabels.push_back (textLegend (buttonNames[i], "Inter-600.ttf", 8.5f, 0.16f, { c - 45.0f, 597.0f, 90.0f, 12.0f }, juce::Justification::centred));
            }

            print.knobLabels.push_back (textLegend ("VOLUME", "Inter-600.ttf", 8.5f, 0.30f, { knobCentreX - 50.0f, 192.0f, 100.0f, 12.0f }, juce::Justification::centred));
            const auto d = 74.0f * std::sin (pi * 0.25f);
            print.knobLabels.push_back (textLegend ("MIN", "Inter-600.ttf", 7.5f, 0.14f, { knobCentreX - d - 20.0f, knobCentreY + d + 2.0f, 40.0f, 10.0f }, juce::Justification::centred));
            print.knobLabels.push_back (textLegend ("MAX", "Inter-600.ttf", 7.5f, 0.14f, { knobCentreX + d - 20.0f, knobCentreY + d + 2.0f, 40.0f, 10.0f }, juce::Justification::centred));
        });

        return print;
    }

    /** A tick of the knob's scale: every 5 % of the pointer's travel, longer at the quarters, so
        silence, half and full volume each have their own mark under the pointer.
    */
    juce::Path scaleTick (int step)
    {
        const auto major = step % (knobScaleSteps / 4) == 0;
        const auto a = juce::degreesToRadians (knobPointerDegrees ((float) step / (float) knobScaleSteps));
        const auto r0 = 62.0f, r1 = major ? 69.0f : 65.5f;
        juce::Path tick;
        tick.addRectangle (-(major ? 0.75f : 0.5f), -r1, major ? 1.5f : 1.0f, r1 - r0);
        tick.applyTransform (juce::AffineTransform::rotation (a).translated (knobCentreX, knobCentreY));
        return tick;
    }

    /** The backing of the whole scale, where a tick reads in neither ink: a dark band under
        the ticks, its round ends clear of MIN and MAX.
    */
    juce::Path scaleBacking()
    {
        juce::Path arc;
        // Two degrees past the end ticks, so the round ends reach round their outer ends too.
        const auto end = juce::degreesToRadians (knobPointerDegrees (1.0f) + 2.0f);
        arc.addCentredArc (knobCentreX, knobCentreY, 66.75f, 66.75f, 0.0f, -end, end, true);
        juce::Path band;
        juce::PathStrokeType (11.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (band, arc);
        return band;
    }

    /** A button's cap, up or pressed into its hole. */
    juce::Rectangle<float> capOf (int index, bool pressed)
    {
        const auto face = buttonFace (index);
        return pressed ? face.translated (0.0f, 1.2f).reduced (0.5f) : face;
    }

    /** Mean brightness (0..1) of the surface under a rectangle in faceplate pixels. */
    float surfaceLuma (const juce::Image& surface, juce::Rectangle<float> area)
    {
        const auto pixels = (area * pictureScale).getSmallestIntegerContainer().getIntersection (surface.getBounds());
        if (pixels.isEmpty())
            return 0.5f;

        const juce::Image::BitmapData data (surface, juce::Image::BitmapData::readOnly);
        double sum = 0.0;
        for (int y = pixels.getY(); y < pixels.getBottom(); y += 2)
            for (int x = pixels.getX(); x < pixels.getRight(); x += 2)
                sum += data.getPixelColour (x, y).getPerceivedBrightness();

        return (float) (sum / (((pixels.getWidth() + 1) / 2) * ((pixels.getHeight() + 1) / 2)));
    }

    /** How a legend is printed: in the plate's dark or light ink, or in the light ink on a small
        dark backing where neither ink reads on everything under it.
    */
    enum class PrintStyle
    {
        darkInk,
        lightInk,
        backed
    };

    /** The ink a legend takes by the colour under it: on the flags dark on light fields, light
        on dark ones.
    */
    PrintStyle plainStyle (int finish, const juce::Image& surface, const juce::Path& path)
    {
        const auto onFlag = printHasShadow (finish);
        const auto lightInk = finish == 2 || (onFlag && surfaceLuma (surface, path.getBounds().expanded (1.0f)) < 0.62f);
        return lightInk ? PrintStyle::lightInk : PrintStyle::darkInk;
    }

    juce::Colour lightInkOf (int finish)
    {
        return printHasShadow (finish) ? inkOfFinish (finish) : juce::Colour (232, 230, 224);
    }

    const juce::Colour darkInk (16, 16, 18);
    const juce::Colour backingColour (14, 15, 18);
    constexpr float backingAlpha = 0.88f;

    /** The backing of a line of lettering: a small plate with rounded corners round its ink. */
    juce::Path backingOf (const juce::Path& lettering)
    {
        juce::Path plate;
        plate.addRoundedRectangle (lettering.getBounds().expanded (4.5f, 4.0f), 2.5f);
        return plate;
    }

    void fillPrint (juce::Graphics& g, const juce::Path& path, int finish, PrintStyle style, float alpha, const juce::Path& backing)
    {
        const auto onFlag = printHasShadow (finish);

        if (style == PrintStyle::backed)
        {
            g.setColour (backingColour.withAlpha (backingAlpha));
            g.fillPath (backing);
            g.setColour (juce::Colours::white.withAlpha (0.10f));
            g.strokePath (backing, juce::PathStrokeType (0.6f));
        }

        const auto lightInk = style != PrintStyle::darkInk;

        if (onFlag && lightInk)
        {
            g.setColour (juce::Colour (10, 10, 14).withAlpha (0.5f));
            g.fillPath (path, juce::AffineTransform::translation (0.0f, 0.8f));
            g.setColour (juce::Colour (10, 10, 14).withAlpha (0.18f));
            g.strokePath (path, juce::PathStrokeType (1.0f));
        }
        else if (! lightInk)
        {
            // Screen print on light metal catches a faint light edge below the letters.
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillPath (path, juce::AffineTransform::translation (0.0f, 0.5f));
        }

        g.setColour ((lightInk ? lightInkOf (finish) : darkInk).withAlpha (alpha));
        g.fillPath (path);
    }

    //==============================================================================
    double relativeLuminance (juce::Colour c)
    {
        const auto linear = [] (float v) {
            return v <= 0.04045f ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * linear (c.getFloatRed()) + 0.7152 * linear (c.getFloatGreen()) + 0.0722 * linear (c.getFloatBlue());
    }

    double contrastRatio (double a, double b)
    {
        return (juce::jmax (a, b) + 0.05) / (juce::jmin (a, b) + 0.05);
    }

    /** Below this a mark's print is judged not to read on the plate around it; above the 3 : 1
        that small print needs, to allow for the softening of the pictures' compression.
    */
    constexpr double wantedContrast = 3.4;

    /** Print round the knob lies in its shadow, which the judgement only estimates: it needs
        more.
    */
    constexpr double wantedByKnob = 3.6;

    /** How well a mark in an ink reads on the unprinted plate around it: the ink, laid over the
        plate's mean colour there, against the plate's pixels at their tenth percentile, so that
        a stripe under part of the mark counts.
    */
    double markContrast (const juce::Image& bare, juce::Rectangle<float> mark, juce::Colour ink, float alpha, const juce::Image* shadedFrom)
    {
        const auto pixels = (mark * pictureScale).getSmallestIntegerContainer().expanded (6).getIntersection (bare.getBounds());
        const auto knob = juce::Point<float> (knobCentreX, knobCentreY) * pictureScale;
        const juce::Image::BitmapData data (bare, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData unshaded (shadedFrom != nullptr ? *shadedFrom : bare, juce::Image::BitmapData::readOnly);

        std::vector<juce::Colour> around;
        float r = 0.0f, gr = 0.0f, b = 0.0f;
        juce::Point<float> shade { 0.0f, 0.0f }; // the material's and the bare plate's brightness

        for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
            for (int x = pixels.getX(); x < pixels.getRight(); ++x)
            {
                // The knob with its cut and the shadow at its foot is not the plate the ticks are
                // printed on: they start where it ends.
                if (knob.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) < 62.0f * pictureScale)
                    continue;

                const auto c = data.getPixelColour (x, y);
                around.push_back (c);
                r += c.getFloatRed();
                gr += c.getFloatGreen();
                b += c.getFloatBlue();

                if (shadedFrom != nullptr)
                    shade += { unshaded.getPixelColour (x, y).getBrightness(), c.getBrightness() };
            }

        if (around.empty())
            return 21.0;

        const auto n = (float) around.size();
        const auto mean = juce::Colour::fromFloatRGBA (r / n, gr / n, b / n, 1.0f);
        auto printed = mean.interpolatedWith (ink, alpha);

        // Print under the knob's shadow is darkened with the plate around it.
        if (shadedFrom != nullptr && shade.x > 0.0f)
        {
            const auto k = juce::jlimit (0.0f, 1.0f, shade.y / shade.x);
            printed = juce::Colour::fromFloatRGBA (printed.getFloatRed() * k, printed.getFloatGreen() * k, printed.getFloatBlue() * k, 1.0f);
        }

        const auto inkLuminance = relativeLuminance (printed);

        std::vector<double> ratios;
        ratios.reserve (around.size());
        for (auto c : around)
            ratios.push_back (contrastRatio (inkLuminance, relativeLuminance (c)));

        std::sort (ratios.begin(), ratios.end());
        return ratios[ratios.size() / 10];
    }

    /** The lowest contrast of a legend's marks printed in an ink. */
    double worstContrast (int finish, const juce::Image& bare, const std::vector<juce::Path>& marks, PrintStyle style, float alpha, const juce::Image* shadedFrom)
    {
        const auto ink = style == PrintStyle::darkInk ? darkInk : lightInkOf (finish);
        auto lowest = 21.0;

        for (const auto& m : marks)
            lowest = juce::jmin (lowest, markContrast (bare, m.getBounds(), ink, alpha, shadedFrom));

        return lowest;
    }

    PrintStyle otherInk (PrintStyle style)
    {
        return style == PrintStyle::darkInk ? PrintStyle::lightInk : PrintStyle::darkInk;
    }

    /** Small lettering never reaches its full ink: its strokes are thin enough that their edges,
        blended into the plate, are much of them.
    */
    constexpr float letterInkReach = 0.85f;

    /** The style of a line of lettering: the ink it has always taken where that reads on every
        letter, else the other ink, else a backing.
    */
    PrintStyle chooseStyle (int finish, const juce::Image& surface, const juce::Image& bare, const Legend& legend, float alpha, bool underKnob = false)
    {
        const auto plain = plainStyle (finish, surface, legend.whole);

        for (auto style : { plain, otherInk (plain) })
            if (worstContrast (finish, bare, legend.marks, style, alpha * letterInkReach, underKnob ? &surface : nullptr) >= (underKnob ? wantedByKnob : wantedContrast))
                return style;

        return PrintStyle::backed;
    }

    /** A cut in the plate lit from above: its upper wall in shadow, its lower wall catching the light. */
    void drawChamfer (juce::Graphics& g, juce::Rectangle<float> r, float corner, float width, float strength)
    {
        juce::Path ring;
        ring.addRoundedRectangle (r.expanded (width), corner + width);
        ring.addRoundedRectangle (r, corner);
        ring.setUsingNonZeroWinding (false);

        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.62f * strength), 0.0f, r.getY() - width, juce::Colours::white.withAlpha (0.55f * strength), 0.0f, r.getBottom() + width, false));
        g.fillPath (ring);

        g.setColour (juce::Colours::black.withAlpha (0.30f * strength));
        g.drawRoundedRectangle (r.expanded (width), corner + width, 0.6f);
    }

    void drawPlateEdges (juce::Graphics& g)
    {
        const auto w = (float) plateWidth, h = (float) plateHeight;
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.fillRect (0.0f, 0.0f, w, 1.2f);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.fillRect (0.0f, 1.2f, w, 1.4f);
        g.fillRect (0.0f, 0.0f, 1.2f, h);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillRect (0.0f, h - 1.6f, w, 1.6f);
        g.setColour (juce::Colours::black.withAlpha (0.2f));
        g.fillRect (0.0f, h - 3.2f, w, 1.6f);
        g.fillRect (w - 1.4f, 0.0f, 1.4f, h);
    }

    void drawScreenWindows (juce::Graphics& g)
    {
        for (const auto& f : screenFrames)
        {
            const auto r = toRect (f);
            drawChamfer (g, r, 4.0f, 3.0f, 1.0f);

            g.setColour (juce::Colour (9, 9, 10));
            g.fillRoundedRectangle (r, 4.0f);

            // The bezel's own soft gloss, lit from above.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), 0.0f, r.getY(), juce::Colours::white.withAlpha (0.02f), 0.0f, r.getBottom(), false));
            g.drawRoundedRectangle (r.reduced (1.2f), 3.0f, 1.0f);

            g.setColour (juce::Colour (3, 3, 3));
            g.fillRect (r.reduced ((float) screenInset));
        }
    }

    void drawScrew (juce::Graphics& g, juce::Point<float> c, float angle)
    {
        const auto r = 5.5f;
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillEllipse (c.x - r - 0.8f, c.y - r - 0.4f, 2 * r + 1.6f, 2 * r + 1.8f);

        juce::ColourGradient head (juce::Colour (236, 236, 236), c.x - 2.5f, c.y - 3.0f, juce::Colour (92, 93, 96), c.x + r, c.y + r, true);
        head.addColour (0.5, juce::Colour (170, 171, 174));
        g.setGradientFill (head);
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 0.5f);

        for (auto a : { angle, angle + pi * 0.5f })
        {
            juce::Path slot;
            slot.addRoundedRectangle (-3.8f, -0.65f, 7.6f, 1.3f, 0.5f);
            const auto t = juce::AffineTransform::rotation (a).translated (c);
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            g.fillPath (slot, t.translated (0.0f, 0.5f));
            g.setColour (juce::Colour (30, 30, 32));
            g.fillPath (slot, t);
        }
    }

    void drawLampHoles (juce::Graphics& g)
    {
        for (auto x : lampCentresX)
        {
            const auto c = juce::Point<float> ((float) x, (float) lampCentreY);
            const auto lens = juce::Rectangle<float> (9.6f, 9.6f).withCentre (c);
            drawChamfer (g, lens, 4.8f, 1.8f, 1.0f);

            g.setGradientFill (juce::ColourGradient (juce::Colour (70, 52, 14), c.x, c.y + 1.0f, juce::Colour (22, 17, 8), c.x, c.y + 4.8f, true));
            g.fillEllipse (lens);
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.5f), c.x - 1.6f, c.y - 1.8f, juce::Colours::white.withAlpha (0.0f), c.x - 1.6f + 2.6f, c.y - 1.8f, true));
            g.fillEllipse (lens);
        }
    }

    //==============================================================================
    /** Turned metal: concentric machining whose reflection forms the bright wedges of a lathe
        finish, a chamfered rim and a knurled skirt, lit from above. Drawn pixel by pixel so the
        rings stay crisp at any size.
    */
    juce::Image makeKnobImage (Metal metal, float radius, float scale, int seed)
    {
        const auto skirt = radius;       // knurled edge
        const auto face = radius - 3.5f; // top of the cap
        const auto size = (int) std::ceil ((skirt + 2.0f) * 2.0f * scale);
        juce::Image image (juce::Image::ARGB, size, size, true);

        const auto base = metal == Metal::graphite ? juce::Colour (80, 81, 86)
                                                   : (metal == Metal::champagne ? juce::Colour (200, 184, 152)
                                                                                : juce::Colour (184, 186, 190));
        const auto lift = metal == Metal::graphite ? 0.8f : 1.0f;

        juce::Random random (seed);
        std::vector<float> rings ((size_t) (skirt * scale * 4.0f) + 4);
        for (auto& v : rings)
            v = random.nextFloat() - 0.5f;

        const auto mid = (float) size * 0.5f;
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int py = 0; py < size; ++py)
        {
            for (int px = 0; px < size; ++px)
            {
                const auto dx = ((float) px + 0.5f - mid) / scale;
                const auto dy = ((float) py + 0.5f - mid) / scale;
                const auto r = std::sqrt (dx * dx + dy * dy);
                const auto coverage = juce::jlimit (0.0f, 1.0f, (skirt - r) * scale + 0.5f);

                if (coverage <= 0.0f)
                    continue;

                const auto theta = std::atan2 (dy, dx);
                const auto up = r > 0.0f ? -dy / r : 0.0f; // 1 facing the light above
                float v;

                if (r < face - 1.5f)
                {
                    // Reflections of concentric grooves: bright towards and away from the light.
                    const auto towardsLight = std::cos (2.0f * (theta + pi * 0.5f));
                    const auto wedge = std::pow (0.5f + 0.5f * towardsLight, 3.0f);
                    const auto ring = rings[(size_t) (r * scale * 2.0f) % rings.size()];
                    v = 0.98f + 0.30f * wedge * lift - 0.10f * (1.0f - wedge) + 0.05f * ring
                        + 0.05f * (-dy / face);
                    // The centre dimple of the turning.
                    if (r < 4.0f)
                        v -= 0.12f * (1.0f - r / 4.0f);
                }
                else if (r < face)
                {
                    v = 1.0f + 0.35f * up * lift; // a polished chamfer round the face
                }
                else
                {
                    // Knurled skirt: fine ridges, shaded by the light from above.
                    const auto ridge = std::sin (theta * 90.0f);
                    v = 0.62f + 0.22f * up + 0.12f * ridge * (0.6f + 0.4f * std::abs (up));
                    if (r > skirt - 0.8f)
                        v *= 0.7f;
                }

                const auto c = juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, base.getFloatRed() * v),
                                                            juce::jlimit (0.0f, 1.0f, base.getFloatGreen() * v),
                                                            juce::jlimit (0.0f, 1.0f, base.getFloatBlue() * v),
                                                            coverage);
                data.setPixelColour (px, py, c);
            }
        }

        return image;
    }

    /** The style of every printed legend of a plate, chosen once so the plate and the pressed
        strip print alike.
    */
    struct PrintPlan
    {
        PrintStyle brand = PrintStyle::darkInk;
        std::array<PrintStyle, 9> buttonLabels {};
        std::array<PrintStyle, 3> knobLabels {};
        std::array<PrintStyle, knobScaleSteps + 1> ticks {};
        bool scaleBacked = false;
    };

    constexpr float brandAlpha = 0.92f, labelAlpha = 0.85f, tickAlpha = 0.9f;

    /** Without a plan the plate is drawn unprinted, to judge the print against. */
    void drawKnob (juce::Graphics& g, int finish, int seed, const PrintPlan* plan)
    {
        const auto c = juce::Point<float> (knobCentreX, knobCentreY);
        const auto radius = 57.0f;

        if (plan != nullptr)
        {
            if (plan->scaleBacked)
            {
                const auto band = scaleBacking();
                g.setColour (backingColour.withAlpha (backingAlpha));
                g.fillPath (band);
                g.setColour (juce::Colours::white.withAlpha (0.10f));
                g.strokePath (band, juce::PathStrokeType (0.6f));
            }

            for (int i = 0; i <= knobScaleSteps; ++i)
                fillPrint (g, scaleTick (i), finish, plan->ticks[(size_t) i], tickAlpha, {});

            for (size_t i = 0; i < platePrint().knobLabels.size(); ++i)
                fillPrint (g, platePrint().knobLabels[i].whole, finish, plan->knobLabels[i], labelAlpha, backingOf (platePrint().knobLabels[i].whole));
        }

        // A shallow ring cut round the knob, then the knob and its shadow.
        drawChamfer (g, juce::Rectangle<float> (2 * radius + 4.0f, 2 * radius + 4.0f).withCentre (c), radius + 2.0f, 1.5f, 0.8f);
        juce::Path body;
        body.addEllipse (juce::Rectangle<float> (2 * radius, 2 * radius).withCentre (c));
        juce::DropShadow (juce::Colours::black.withAlpha (0.65f), 16, { 3, 9 }).drawForPath (g, body);
        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 3, { 0, 2 }).drawForPath (g, body);

        const auto metal = isFlagFinish (finish) ? Metal::silver : metalOfFinish (finish);
        const auto knob = makeKnobImage (metal, radius, pictureScale, seed);
        const auto side = (float) knob.getWidth() / pictureScale;
        g.drawImage (knob, juce::Rectangle<float> (side, side).withCentre (c), juce::RectanglePlacement::stretchToFit);
    }

    //==============================================================================
    juce::Path triangle (float x, float y, float w, float h, bool right)
    {
        juce::Path p;
        if (right)
            p.addTriangle (x, y, x + w, y + h * 0.5f, x, y + h);
        else
            p.addTriangle (x + w, y, x, y + h * 0.5f, x + w, y + h);
        return p;
    }

    void addArrowHead (juce::Path& p, juce::Point<float> tip, float angle, float size)
    {
        juce::Path head;
        head.addTriangle (0.0f, 0.0f, -size, -size * 0.6f, -size, size * 0.6f);
        p.addPath (head, juce::AffineTransform::rotation (angle).translated (tip));
    }

    /** The legend printed on a button cap, centred on (cx, cy). */
    juce::Path buttonLegend (int index, float cx, float cy)
    {
        juce::Path p;
        const juce::PathStrokeType stroke (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        switch (index)
        {
            case 0: // previous
                p.addRectangle (cx - 8.5f, cy - 6.0f, 2.0f, 12.0f);
                p.addPath (triangle (cx - 6.5f, cy - 6.0f, 7.5f, 12.0f, false));
                p.addPath (triangle (cx + 1.0f, cy - 6.0f, 7.5f, 12.0f, false));
                break;
            case 1: // play / pause
                p.addPath (triangle (cx - 10.0f, cy - 6.5f, 10.0f, 13.0f, true));
                p.addRectangle (cx + 3.0f, cy - 6.0f, 2.6f, 12.0f);
                p.addRectangle (cx + 7.6f, cy - 6.0f, 2.6f, 12.0f);
                break;
            case 2: // stop
                p.addRoundedRectangle (cx - 5.5f, cy - 5.5f, 11.0f, 11.0f, 0.8f);
                break;
            case 3: // next
                p.addPath (triangle (cx - 8.5f, cy - 6.0f, 7.5f, 12.0f, true));
                p.addPath (triangle (cx - 1.0f, cy - 6.0f, 7.5f, 12.0f, true));
                p.addRectangle (cx + 6.5f, cy - 6.0f, 2.0f, 12.0f);
                break;
            case 4: // shuffle: two crossing arrows
            {
                juce::Path lines;
                lines.startNewSubPath (cx - 11.0f, cy - 5.0f);
                lines.cubicTo (cx - 3.0f, cy - 5.0f, cx + 1.0f, cy + 5.0f, cx + 8.0f, cy + 5.0f);
                lines.startNewSubPath (cx - 11.0f, cy + 5.0f);
                lines.cubicTo (cx - 3.0f, cy + 5.0f, cx + 1.0f, cy - 5.0f, cx + 8.0f, cy - 5.0f);
                stroke.createStrokedPath (p, lines);
                addArrowHead (p, { cx + 12.0f, cy - 5.0f }, 0.0f, 5.0f);
                addArrowHead (p, { cx + 12.0f, cy + 5.0f }, 0.0f, 5.0f);
                break;
            }
            case 5: // repeat: a loop, room on its right for the panel's "1"
            {
                const auto x = cx - 16.0f;
                juce::Path loop;
                loop.startNewSubPath (x + 18.0f, cy - 5.5f);
                loop.lineTo (x + 4.0f, cy - 5.5f);
                loop.quadraticTo (x, cy - 5.5f, x, cy - 1.5f);
                loop.lineTo (x, cy + 1.5f);
                loop.quadraticTo (x, cy + 5.5f, x + 4.0f, cy + 5.5f);
                loop.lineTo (x + 10.0f, cy + 5.5f);
                loop.startNewSubPath (x + 14.0f, cy + 5.5f);
                loop.lineTo (x + 18.0f, cy + 5.5f);
                loop.quadraticTo (x + 22.0f, cy + 5.5f, x + 22.0f, cy + 1.5f);
                loop.lineTo (x + 22.0f, cy - 1.5f);
                stroke.createStrokedPath (p, loop);
                addArrowHead (p, { x + 21.0f, cy - 5.5f }, 0.0f, 5.0f);
                addArrowHead (p, { x + 11.0f, cy + 5.5f }, pi, 5.0f);
                break;
            }
            case 6: // even: uneven bars brought to one level
            {
                const float heights[] = { 5.0f, 11.0f, 7.0f, 12.0f, 6.0f };
                for (int i = 0; i < 5; ++i)
                {
                    const auto h = juce::jmin (heights[i], 8.0f);
                    p.addRoundedRectangle (cx - 11.0f + 4.6f * (float) i, cy + 6.0f - h, 3.0f, h, 0.6f);
                }
                p.addRoundedRectangle (cx - 12.5f, cy - 5.6f, 25.0f, 1.6f, 0.6f);
                break;
            }
            case 7: // open: eject
                p.addTriangle (cx - 8.5f, cy + 1.5f, cx, cy - 7.5f, cx + 8.5f, cy + 1.5f);
                p.addRoundedRectangle (cx - 8.5f, cy + 4.0f, 17.0f, 2.6f, 0.6f);
                break;
            case 8: // playlist
            default:
                for (int i = 0; i < 3; ++i)
                {
                    const auto y = cy - 5.5f + 5.0f * (float) i;
                    p.addEllipse (cx - 11.0f, y - 0.2f, 2.6f, 2.6f);
                    p.addRoundedRectangle (cx - 6.0f, y, 17.0f, 1.8f, 0.6f);
                }
                break;
        }

        return p;
    }

    /** The cap material: the finish's metal, or brushed silver on the flags. */
    struct Caps
    {
        juce::Image texture; // the widest cap's brushed face at picture scale
        Metal metal;
    };

    void drawButton (juce::Graphics& g, int index, bool pressed, const Caps& caps)
    {
        const auto face = buttonFace (index);
        const auto corner = 5.0f;

        // Everything of a button stays inside the patch the panel pastes over it, so the plate and
        // the pressed picture are the same pixels around it.
        juce::Graphics::ScopedSaveState patchState (g);
        g.reduceClipRegion (face.expanded (4.0f).getSmallestIntegerContainer());

        // The hole in the plate the cap sits in.
        const auto slot = face.expanded (1.8f);
        drawChamfer (g, slot, corner + 1.8f, 1.6f, 0.9f);
        g.setColour (juce::Colour (20, 20, 22));
        g.fillRoundedRectangle (slot, corner + 1.8f);

        const auto cap = capOf (index, pressed);
        juce::Path capPath;
        capPath.addRoundedRectangle (cap, corner);

        if (! pressed)
            juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 3, { 0, 1 }).drawForPath (g, capPath);

        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (capPath);
            g.drawImage (caps.texture, cap.withWidth ((float) caps.texture.getWidth() / pictureScale), juce::RectanglePlacement::stretchToFit);

            // A cap is slightly domed: lit at the top, falling off below; pressed in, it loses the light.
            if (pressed)
                g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.22f), 0.0f, cap.getY(), juce::Colours::black.withAlpha (0.40f), 0.0f, cap.getBottom(), false));
            else
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.34f), 0.0f, cap.getY(), juce::Colours::black.withAlpha (0.08f), 0.0f, cap.getBottom(), false));

            g.fillRect (cap);

            if (pressed)
            {
                // Sunk into its hole: the plate's edge shades the top of the cap.
                g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f), 0.0f, cap.getY(), juce::Colours::transparentBlack, 0.0f, cap.getY() + 7.0f, false));
                g.fillRect (cap);
            }
        }

        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (pressed ? 0.22f : 0.7f), 0.0f, cap.getY(), juce::Colours::black.withAlpha (0.3f), 0.0f, cap.getBottom(), false));
        g.drawRoundedRectangle (cap.reduced (0.7f), corner - 0.7f, 1.1f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (cap, corner, 0.6f);

        const auto legend = buttonLegend (index, cap.getCentreX(), cap.getCentreY());
        const auto ink = caps.metal == Metal::graphite ? juce::Colour (232, 230, 224) : juce::Colour (16, 16, 18);
        g.setColour ((caps.metal == Metal::graphite ? juce::Colours::black : juce::Colours::white).withAlpha (0.35f));
        g.fillPath (legend, juce::AffineTransform::translation (0.0f, 0.6f));
        g.setColour (ink.withAlpha (pressed ? 0.82f : 0.9f));
        g.fillPath (legend);
    }

    //==============================================================================
    struct PlateMaterial
    {
        juce::Image surface;
        Caps caps;
        int seed;
    };

    PlateMaterial makeMaterial (int finish)
    {
        PlateMaterial m;
        m.seed = 7919 * (finish + 1);
        m.surface = makeFinishSurface (finish, (int) (plateWidth * pictureScale), (int) (plateHeight * pictureScale), m.seed, SurfaceLight {});
        m.caps.metal = isFlagFinish (finish) ? Metal::silver : metalOfFinish (finish);

        SurfaceLight capLight;
        capLight.top = 0.06f;
        capLight.bottom = -0.06f;
        capLight.sheen = 0.0f;
        capLight.sideFall = 0.0f;
        m.caps.texture = makeMetalSurface (m.caps.metal, (int) (80 * pictureScale), (int) (buttonHeight * pictureScale), m.seed + 1, capLight);
        return m;
    }

    void paintScaled (juce::Graphics& g, int finish, const PlateMaterial& m, bool pressed, const PrintPlan* plan)
    {
        g.drawImageAt (m.surface, 0, 0); // one surface pixel per picture pixel
        g.addTransform (juce::AffineTransform::scale (pictureScale));

        drawPlateEdges (g);
        drawScreenWindows (g);

        for (const auto& p : { juce::Point<float> (16.0f, 16.0f), { 1264.0f, 16.0f }, { 16.0f, 620.0f }, { 1264.0f, 620.0f } })
            drawScrew (g, p, 0.35f + p.x * 0.001f + p.y * 0.002f);

        if (plan != nullptr)
            fillPrint (g, platePrint().brand.whole, finish, plan->brand, brandAlpha, backingOf (platePrint().brand.whole));

        drawKnob (g, finish, m.seed + 2, plan);
        drawLampHoles (g);

        for (int i = 0; i < (int) buttons.size(); ++i)
            drawButton (g, i, pressed, m.caps);

        if (plan != nullptr)
            for (size_t i = 0; i < platePrint().buttonLabels.size(); ++i)
                fillPrint (g, platePrint().buttonLabels[i].whole, finish, plan->buttonLabels[i], labelAlpha, backingOf (platePrint().buttonLabels[i].whole));
    }

    /** Judges every legend against the plate drawn without print. */
    PrintPlan planPrint (int finish, const PlateMaterial& m)
    {
        juce::Image bare (juce::Image::RGB, (int) (plateWidth * pictureScale), (int) (plateHeight * pictureScale), false);
        {
            juce::Graphics g (bare);
            paintScaled (g, finish, m, false, nullptr);
        }

        const auto& print = platePrint();
        PrintPlan plan;
        plan.brand = chooseStyle (finish, m.surface, bare, print.brand, brandAlpha);

        for (size_t i = 0; i < plan.buttonLabels.size(); ++i)
            plan.buttonLabels[i] = chooseStyle (finish, m.surface, bare, print.buttonLabels[i], labelAlpha);

        for (size_t i = 0; i < plan.knobLabels.size(); ++i)
            plan.knobLabels[i] = chooseStyle (finish, m.surface, bare, print.knobLabels[i], labelAlpha, true);

        // Each tick in the ink that reads on it; where one reads in neither, the whole scale is
        // printed light on a band, so the ticks stay alike.
        for (size_t i = 0; i < plan.ticks.size(); ++i)
        {
            const std::vector<juce::Path> tick { scaleTick ((int) i) };
            const auto plain = plainStyle (finish, m.surface, tick.front());
            const auto other = otherInk (plain);
            const auto plainContrast = worstContrast (finish, bare, tick, plain, tickAlpha, &m.surface);
            const auto otherContrast = worstContrast (finish, bare, tick, other, tickAlpha, &m.surface);

            if (plainContrast >= wantedByKnob)
                plan.ticks[i] = plain;
            else if (otherContrast >= wantedByKnob)
                plan.ticks[i] = other;
            else
            {
                // The metals have nothing to cross: there the better ink is enough.
                plan.ticks[i] = otherContrast > plainContrast ? other : plain;
                plan.scaleBacked = plan.scaleBacked || isFlagFinish (finish);
            }
        }

        if (plan.scaleBacked)
            plan.ticks.fill (PrintStyle::backed);

        return plan;
    }
} // namespace

void preparePlatePrint()
{
    platePrint();
}

std::vector<PlateLegend> plateLegends (bool pressed)
{
    const auto& print = platePrint();
    std::vector<PlateLegend> legends;

    legends.push_back ({ "OVRIN MUSIC PLAYER", print.brand.marks });

    for (int i = 0; i < 9; ++i)
        legends.push_back ({ buttonNames[i], print.buttonLabels[(size_t) i].marks });

    for (size_t i = 0; i < print.knobLabels.size(); ++i)
        legends.push_back ({ i == 0 ? "VOLUME" : (i == 1 ? "MIN" : "MAX"), print.knobLabels[i].marks });

    PlateLegend scale { "volume scale", {} };
    for (int i = 0; i <= knobScaleSteps; ++i)
        scale.marks.push_back (scaleTick (i));
    legends.push_back (scale);

    for (int i = 0; i < 9; ++i)
    {
        const auto cap = capOf (i, pressed);
        legends.push_back ({ juce::String ("cap of ") + buttonNames[i], { buttonLegend (i, cap.getCentreX(), cap.getCentreY()) } });
    }

    return legends;
}

PlatePictures makePlatePictures (int finish)
{
    const auto material = makeMaterial (finish);
    const auto plan = planPrint (finish, material);
    PlatePictures pictures;

    pictures.plate = juce::Image (juce::Image::RGB, (int) (plateWidth * pictureScale), (int) (plateHeight * pictureScale), false);
    {
        juce::Graphics g (pictures.plate);
        paintScaled (g, finish, material, false, &plan);
    }

    // Drawn in the plate's own coordinates and cut out afterwards: the same transform gives the
    // same rounding, so the strip matches the plate to the last bit outside the buttons.
    const auto strip = (toRect (pressedStrip) * pictureScale).toNearestInt();
    juce::Image pressedPlate (juce::Image::RGB, pictures.plate.getWidth(), pictures.plate.getHeight(), false);
    {
        juce::Graphics g (pressedPlate);
        g.reduceClipRegion (strip);
        paintScaled (g, finish, material, true, &plan);
    }

    pictures.pressed = pressedPlate.getClippedImage (strip).createCopy();

    return pictures;
}

juce::Image makePlate (int finish)
{
    return makePlatePictures (finish).plate;
}

juce::Image makePressedStrip (int finish)
{
    return makePlatePictures (finish).pressed;
}
} // namespace ovrinplayer::artwork
