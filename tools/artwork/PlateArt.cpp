#include "PlateArt.h"
#include "ArtFinishes.h"
#include "MetalArt.h"
#include "PlateLayout.h"
#include "PrintArt.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace ovrinplayer::artwork
{
namespace
{
    using namespace layout;
    constexpr float pi = juce::MathConstants<float>::pi;

    /** The plate's lettering as outlines, made once from the typefaces. */
    struct PlatePrint
    {
        juce::Path brand;
        std::vector<juce::Path> buttonLabels, knobLabels;
    };

    const char* const buttonNames[9] = { "PREV", "PLAY/PAUSE", "STOP", "NEXT", "SHUFFLE", "REPEAT", "EVEN", "OPEN", "PLAYLIST" };

    const PlatePrint& platePrint()
    {
        static PlatePrint print;
        static std::once_flag once;

        std::call_once (once, [] {
            auto brand = textPath ("OVRIN", "Oswald-600.ttf", 34.0f, 0.10f, { 40.0f, 9.0f, 200.0f, 40.0f }, juce::Justification::centredLeft);
            const auto b = brand.getBounds();
            auto line = textPath ("MUSIC PLAYER", "Inter-600.ttf", 10.5f, 0.32f, { b.getRight() + 13.0f, 0.0f, 200.0f, 20.0f }, juce::Justification::centredLeft);
            line.applyTransform (juce::AffineTransform::translation (0.0f, b.getBottom() - line.getBounds().getBottom()));
            brand.addPath (line);
            print.brand = brand;

            for (int i = 0; i < 9; ++i)
            {
                const auto c = (float) buttons[(size_t) i].centre;
                print.buttonLabels.push_back (textPath (buttonNames[i], "Inter-600.ttf", 8.5f, 0.16f, { c - 45.0f, 597.0f, 90.0f, 12.0f }, juce::Justification::centred));
            }

            print.knobLabels.push_back (textPath ("VOLUME", "Inter-600.ttf", 8.5f, 0.30f, { knobCentreX - 50.0f, 192.0f, 100.0f, 12.0f }, juce::Justification::centred));
            const auto d = 74.0f * std::sin (pi * 0.25f);
            print.knobLabels.push_back (textPath ("MIN", "Inter-600.ttf", 7.5f, 0.14f, { knobCentreX - d - 20.0f, knobCentreY + d + 2.0f, 40.0f, 10.0f }, juce::Justification::centred));
            print.knobLabels.push_back (textPath ("MAX", "Inter-600.ttf", 7.5f, 0.14f, { knobCentreX + d - 20.0f, knobCentreY + d + 2.0f, 40.0f, 10.0f }, juce::Justification::centred));
        });

        return print;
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

    /** Ink on the plate. On the flags each word takes the ink that reads on the colour under it:
        dark on light fields, light with a soft shadow on dark ones.
    */
    void fillPrint (juce::Graphics& g, const juce::Path& path, int finish, const juce::Image& surface, float alpha = 0.9f)
    {
        const auto onFlag = printHasShadow (finish);
        const auto lightInk = finish == 2 || (onFlag && surfaceLuma (surface, path.getBounds().expanded (1.0f)) < 0.62f);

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

        g.setColour ((lightInk ? (onFlag ? inkOfFinish (finish) : juce::Colour (232, 230, 224)) : juce::Colour (16, 16, 18)).withAlpha (alpha));
        g.fillPath (path);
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

    void drawKnob (juce::Graphics& g, int finish, int seed, const juce::Image& surface)
    {
        const auto c = juce::Point<float> (knobCentreX, knobCentreY);
        const auto radius = 57.0f;

        // Scale: a tick every 5 % of the pointer's travel, longer at the quarters, so silence,
        // half and full volume each have their own mark under the pointer.
        for (int i = 0; i <= knobScaleSteps; ++i)
        {
            const auto major = i % (knobScaleSteps / 4) == 0;
            const auto a = juce::degreesToRadians (knobPointerDegrees ((float) i / (float) knobScaleSteps));
            const auto r0 = 62.0f, r1 = major ? 69.0f : 65.5f;
            juce::Path tick;
            tick.addRectangle (-(major ? 0.75f : 0.5f), -r1, major ? 1.5f : 1.0f, r1 - r0);
            tick.applyTransform (juce::AffineTransform::rotation (a).translated (c));
            fillPrint (g, tick, finish, surface);
        }

        for (const auto& label : platePrint().knobLabels)
            fillPrint (g, label, finish, surface, 0.85f);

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

        const auto cap = pressed ? face.translated (0.0f, 1.2f).reduced (0.5f) : face;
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

    void paintScaled (juce::Graphics& g, int finish, const PlateMaterial& m, bool pressed)
    {
        g.drawImageAt (m.surface, 0, 0); // one surface pixel per picture pixel
        g.addTransform (juce::AffineTransform::scale (pictureScale));

        drawPlateEdges (g);
        drawScreenWindows (g);

        for (const auto& p : { juce::Point<float> (16.0f, 16.0f), { 1264.0f, 16.0f }, { 16.0f, 620.0f }, { 1264.0f, 620.0f } })
            drawScrew (g, p, 0.35f + p.x * 0.001f + p.y * 0.002f);

        fillPrint (g, platePrint().brand, finish, m.surface, 0.92f);
        drawKnob (g, finish, m.seed + 2, m.surface);
        drawLampHoles (g);

        for (int i = 0; i < (int) buttons.size(); ++i)
            drawButton (g, i, pressed, m.caps);

        for (const auto& label : platePrint().buttonLabels)
            fillPrint (g, label, finish, m.surface, 0.85f);
    }
} // namespace

void preparePlatePrint()
{
    platePrint();
}

PlatePictures makePlatePictures (int finish)
{
    const auto material = makeMaterial (finish);
    PlatePictures pictures;

    pictures.plate = juce::Image (juce::Image::RGB, (int) (plateWidth * pictureScale), (int) (plateHeight * pictureScale), false);
    {
        juce::Graphics g (pictures.plate);
        paintScaled (g, finish, material, false);
    }

    // Drawn in the plate's own coordinates and cut out afterwards: the same transform gives the
    // same rounding, so the strip matches the plate to the last bit outside the buttons.
    const auto strip = (toRect (pressedStrip) * pictureScale).toNearestInt();
    juce::Image pressedPlate (juce::Image::RGB, pictures.plate.getWidth(), pictures.plate.getHeight(), false);
    {
        juce::Graphics g (pressedPlate);
        g.reduceClipRegion (strip);
        paintScaled (g, finish, material, true);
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
