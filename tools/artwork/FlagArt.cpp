#include "FlagArt.h"

#include "ArtFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>

namespace ovrinplayer::artwork
{
namespace
{
    using juce::Colour;
    using juce::Path;

    constexpr float pi = juce::MathConstants<float>::pi;

    /** Draws in the flag's own construction units (each flag picks the units its official
        sheet uses), mapped onto the target area.
    */
    struct Canvas
    {
        juce::Graphics& g;
        juce::AffineTransform transform;

        /** The path in device coordinates, its curves broken into segments far finer than the
            renderer's own, whose facets show along large discs and crescents.
        */
        Path onDevice (const Path& path) const
        {
            Path flat;

            for (juce::PathFlatteningIterator it (path, transform, 0.04f); it.next();)
            {
                if (it.subPathIndex == 0)
                    flat.startNewSubPath (it.x1, it.y1);

                flat.lineTo (it.x2, it.y2);

                if (it.closesSubPath)
                    flat.closeSubPath();
            }

            flat.setUsingNonZeroWinding (path.isUsingNonZeroWinding());
            return flat;
        }

        void fill (Colour colour, const Path& path) const
        {
            g.setColour (colour);
            g.fillPath (onDevice (path));
        }

        void clipTo (const Path& path) const { g.reduceClipRegion (onDevice (path)); }

        void rect (Colour colour, float x, float y, float w, float h) const
        {
            Path p;
            p.addRectangle (x, y, w, h);
            fill (colour, p);
        }

        void disc (Colour colour, float cx, float cy, float radius) const
        {
            Path p;
            p.addEllipse (cx - radius, cy - radius, radius * 2.0f, radius * 2.0f);
            fill (colour, p);
        }

        void polygon (Colour colour, std::initializer_list<juce::Point<float>> points) const
        {
            Path p;
            bool first = true;

            for (auto pt : points)
            {
                if (first)
                    p.startNewSubPath (pt);
                else
                    p.lineTo (pt);

                first = false;
            }

            p.closeSubPath();
            fill (colour, p);
        }

        /** Keeps later drawing inside a rectangle of construction units until the scope ends. */
        struct Clip
        {
            Clip (const Canvas& c, juce::Rectangle<float> r)
                : g (c.g)
            {
                g.saveState();
                Path p;
                p.addRectangle (r);
                c.clipTo (p);
            }

            ~Clip() { g.restoreState(); }

            juce::Graphics& g;
        };

        /** A canvas whose units are mapped into the given rectangle of this one's units. */
        Canvas inside (juce::Rectangle<float> r, float unitWidth, float unitHeight) const
        {
            return { g,
                     juce::AffineTransform::scale (r.getWidth() / unitWidth, r.getHeight() / unitHeight)
                         .translated (r.getX(), r.getY())
                         .followedBy (transform) };
        }
    };

    Path star (float cx, float cy, int points, float outerRadius, float innerRadius, float rotation = 0.0f)
    {
        Path p;
        p.addStar ({ cx, cy }, points, innerRadius, outerRadius, rotation);
        return p;
    }

    /** A straight band between two offsets from the line through a and b, running on past both
        ends by their distance (a and b are corners, so it crosses the whole shape); the caller
        clips it.
    */
    Path band (juce::Point<float> a, juce::Point<float> b, float fromOffset, float toOffset)
    {
        const auto length = a.getDistanceFrom (b);
        const auto dir = (b - a) / length;
        const juce::Point<float> normal (-dir.y, dir.x);
        const auto start = a - dir * length;
        const auto end = b + dir * length;

        Path p;
        p.startNewSubPath (start + normal * fromOffset);
        p.lineTo (end + normal * fromOffset);
        p.lineTo (end + normal * toOffset);
        p.lineTo (start + normal * toOffset);
        p.closeSubPath();
        return p;
    }

    void horizontalBands (const Canvas& c, std::initializer_list<juce::uint32> colours)
    {
        const auto n = (float) colours.size();
        float i = 0.0f;

        for (auto colour : colours)
            c.rect (Colour (colour), 0.0f, i++ / n, 1.0f, 1.0f / n);
    }

    void verticalBands (const Canvas& c, std::initializer_list<juce::uint32> colours)
    {
        const auto n = (float) colours.size();
        float i = 0.0f;

        for (auto colour : colours)
            c.rect (Colour (colour), i++ / n, 0.0f, 1.0f / n, 1.0f);
    }

    //==============================================================================
    // Each painter draws in the units named in its table entry below.

    void paintUsa (const Canvas& c) // hoist 1, fly 1.9
    {
        const Colour red (0xffb31942), white (0xffffffff), blue (0xff0a3161);
        constexpr float stripe = 1.0f / 13.0f;

        c.rect (white, 0.0f, 0.0f, 1.9f, 1.0f);

        for (int i = 0; i < 13; i += 2)
            c.rect (red, 0.0f, (float) i * stripe, 1.9f, stripe);

        c.rect (blue, 0.0f, 0.0f, 0.76f, 7.0f * stripe);

        // Nine rows alternating six and five stars, 0.054 apart vertically and 0.063 across.
        Path stars;
        constexpr float outer = 0.0616f * 0.5f;

        for (int row = 0; row < 9; ++row)
            for (int col = row % 2; col < 11; col += 2)
                stars.addPath (star (0.063f * (float) (col + 1), 0.054f * (float) (row + 1), 5, outer, outer * 0.381966f));

        c.fill (white, stars);
    }

    void paintNetherlands (const Canvas& c) { horizontalBands (c, { 0xffae1c28, 0xffffffff, 0xff21468b }); }
    void paintGermany (const Canvas& c) { horizontalBands (c, { 0xff000000, 0xffdd0000, 0xffffce00 }); }
    void paintBelgium (const Canvas& c) { verticalBands (c, { 0xff000000, 0xfffdda24, 0xffef3340 }); }
    void paintItaly (const Canvas& c) { verticalBands (c, { 0xff009246, 0xfff1f2f1, 0xffce2b37 }); }
    void paintFrance (const Canvas& c) { verticalBands (c, { 0xff002654, 0xffffffff, 0xffce1126 }); }

    void paintUnion (const Canvas& c, Colour blue, Colour red) // 60 by 30
    {
        const Colour white (0xffffffff);
        const juce::Point<float> topLeft (0, 0), bottomRight (60, 30), bottomLeft (0, 30), topRight (60, 0);

        const Canvas::Clip flagClip (c, { 0, 0, 60, 30 });
        c.rect (blue, 0, 0, 60, 30);
        c.fill (white, band (topLeft, bottomRight, -3, 3));
        c.fill (white, band (bottomLeft, topRight, -3, 3));

        // The red saltire is counterchanged: the broad white lies uppermost in the hoist and
        // lowermost in the fly, so each red arm runs on the anticlockwise side of its diagonal.
        auto arm = [&] (juce::Rectangle<float> quarter, juce::Point<float> a, juce::Point<float> b, float side) {
            const Canvas::Clip clip (c, quarter);
            c.fill (red, band (a, b, 0, 2 * side));
        };

        arm ({ 0, 0, 30, 15 }, topLeft, bottomRight, 1);
        arm ({ 30, 15, 30, 15 }, topLeft, bottomRight, -1);
        arm ({ 0, 15, 30, 15 }, topRight, bottomLeft, -1);
        arm ({ 30, 0, 30, 15 }, topRight, bottomLeft, 1);

        c.rect (white, 25, 0, 10, 30);
        c.rect (white, 0, 10, 60, 10);
        c.rect (red, 27, 0, 6, 30);
        c.rect (red, 0, 12, 60, 6);
    }

    void paintUk (const Canvas& c) { paintUnion (c, Colour (0xff012169), Colour (0xffc8102e)); }

    /** Brazil's motto, set along the band with its letters upright on the arc (flag modules). */
    Path brazilMotto (juce::Point<float> arcCentre)
    {
        Path letters;
        juce::GlyphArrangement text;
        text.addLineOfText (artFont ("Inter-600.ttf", 100.0f), "ORDEM E PROGRESSO", 0.0f, 0.0f);
        Path ink;
        text.createPath (ink);
        const auto bounds = ink.getBounds();

        if (! bounds.isEmpty())
        {
            const float scale = 0.36f / bounds.getHeight();
            const float spread = juce::jmax (1.0f, 5.6f / (bounds.getWidth() * scale));
            const float radius = 8.07f;
            const float middle = std::asin ((10.0f - arcCentre.x) / radius);

            for (int i = 0; i < text.getNumGlyphs(); ++i)
            {
                const auto& glyph = text.getGlyph (i);

                if (glyph.isWhitespace())
                    continue;

                Path outline;
                glyph.createPath (outline);
                const float centreX = glyph.getLeft() + glyph.getBounds().getWidth() * 0.5f;
                const float along = (centreX - bounds.getCentreX()) * scale * spread;
                const float angle = middle + along / radius;

                outline.applyTransform (juce::AffineTransform::translation (-centreX, -bounds.getBottom())
                                            .scaled (scale)
                                            .rotated (angle)
                                            .translated (arcCentre.x + radius * std::sin (angle),
                                                         arcCentre.y - radius * std::cos (angle)));
                letters.addPath (outline);
            }
        }

        return letters;
    }

    void paintBrazil (const Canvas& c) // 20 by 14 modules
    {
        const Colour green (0xff009c3b), yellow (0xffffdf00), blue (0xff002776), white (0xffffffff);

        c.rect (green, 0, 0, 20, 14);
        c.polygon (yellow, { { 1.7f, 7.0f }, { 10.0f, 1.7f }, { 18.3f, 7.0f }, { 10.0f, 12.3f } });
        c.disc (blue, 10, 7, 3.5f);

        const juce::Point<float> arcCentre (8.0f, 14.0f);

        {
            Path disc;
            disc.addEllipse (6.5f, 3.5f, 7.0f, 7.0f);
            c.g.saveState();
            c.clipTo (disc);

            Path bandPath;
            bandPath.addEllipse (arcCentre.x - 8.5f, arcCentre.y - 8.5f, 17.0f, 17.0f);
            bandPath.addEllipse (arcCentre.x - 8.0f, arcCentre.y - 8.0f, 16.0f, 16.0f);
            bandPath.setUsingNonZeroWinding (false);
            c.fill (white, bandPath);

            // Laid out once: the typefaces load their glyphs lazily, unsafe for painters on
            // several threads.
            static const Path motto = brazilMotto (arcCentre);
            c.fill (green, motto);

            // The sky over the capital on the republic's first morning, as small points: Spica
            // above the band, the rest below it (Southern Cross, Scorpius, Canis Major, ...).
            struct SkyStar
            {
                float x, y, size;
            };

            static constexpr SkyStar sky[] = {
                { 11.75f, 5.15f, 0.30f }, // Spica
                { 6.95f, 7.35f, 0.30f },  // Procyon
                { 7.85f, 8.10f, 0.36f },  // Canis Major
                { 7.40f, 8.45f, 0.22f },
                { 8.15f, 8.60f, 0.22f },
                { 7.75f, 8.95f, 0.18f },
                { 8.40f, 8.05f, 0.16f },
                { 8.35f, 9.55f, 0.34f },  // Canopus
                { 10.05f, 8.00f, 0.34f }, // Southern Cross
                { 9.45f, 8.85f, 0.32f },
                { 10.75f, 8.70f, 0.28f },
                { 10.45f, 9.15f, 0.18f },
                { 10.15f, 9.85f, 0.40f },
                { 9.35f, 7.40f, 0.18f }, // Hydra
                { 9.05f, 7.90f, 0.16f },
                { 11.90f, 8.05f, 0.22f }, // Scorpius
                { 12.35f, 8.35f, 0.32f },
                { 12.75f, 8.75f, 0.20f },
                { 12.85f, 9.25f, 0.20f },
                { 12.60f, 9.70f, 0.20f },
                { 12.20f, 9.90f, 0.22f },
                { 11.85f, 9.55f, 0.18f },
                { 11.25f, 9.35f, 0.22f }, // Southern Triangle
                { 11.50f, 9.80f, 0.18f },
                { 11.00f, 9.90f, 0.18f },
                { 10.00f, 10.30f, 0.14f }, // Octans
                { 9.10f, 9.95f, 0.16f },
            };

            Path points;

            for (const auto& s : sky)
                points.addPath (star (s.x, s.y, 5, s.size * 0.5f, s.size * 0.2f));

            c.fill (white, points);
            c.g.restoreState();
        }
    }

    void paintJapan (const Canvas& c) // hoist 2, fly 3
    {
        c.rect (Colour (0xffffffff), 0, 0, 3, 2);
        c.disc (Colour (0xffbc002d), 1.5f, 1.0f, 0.6f);
    }

    void paintCanada (const Canvas& c) // 9600 by 4800
    {
        const Colour red (0xffd80621), white (0xffffffff);

        c.rect (red, 0, 0, 9600, 4800);
        c.rect (white, 2400, 0, 4800, 4800);

        // The eleven-point leaf, symmetric about the flag's centre line.
        static const Path leaf = juce::Drawable::parseSVGPath (
            "M4890 4430l-45-863a95 95 0 0 1 111-98l859 151-116-320a65 65 0 0 1 20-73l941-762-212-99"
            "a65 65 0 0 1-34-79l186-572-542 115a65 65 0 0 1-73-38l-105-247-423 454a65 65 0 0 1-111-57"
            "l204-1052-327 189a65 65 0 0 1-91-27l-332-652-332 652a65 65 0 0 1-91 27l-327-189 204 1052"
            "a65 65 0 0 1-111 57l-423-454-105 247a65 65 0 0 1-73 38l-542-115 186 572a65 65 0 0 1-34 79"
            "l-212 99 941 762a65 65 0 0 1 20 73l-116 320 859-151a95 95 0 0 1 111 98l-45 863z");
        c.fill (red, leaf);
    }

    void paintSpainArms (const Canvas& c);

    void paintSpain (const Canvas& c) // 750 by 500
    {
        const Colour red (0xffaa151b), yellow (0xfff1bf00);
        c.rect (red, 0, 0, 750, 500);
        c.rect (yellow, 0, 125, 750, 250);
        paintSpainArms (c);
    }

    void paintGreece (const Canvas& c) // 27 by 18: stripes of 2
    {
        const Colour blue (0xff0d5eaf), white (0xffffffff);

        c.rect (white, 0, 0, 27, 18);

        for (int i = 0; i < 9; i += 2)
            c.rect (blue, 0, (float) i * 2, 27, 2);

        c.rect (blue, 0, 0, 10, 10);
        c.rect (white, 4, 0, 2, 10);
        c.rect (white, 0, 4, 10, 2);
    }

    void paintChile (const Canvas& c) // hoist 2, fly 3
    {
        const Colour white (0xffffffff), blue (0xff0039a6), red (0xffd52b1e);

        c.rect (white, 0, 0, 3, 1);
        c.rect (red, 0, 1, 3, 1);
        c.rect (blue, 0, 0, 1, 1);
        c.fill (white, star (0.5f, 0.5f, 5, 0.25f, 0.25f * 0.381966f));
    }

    /** The outline of a Y of half-width w whose arms' centre lines run from the hoist corners
        to the flag's centre and then along the centre line to the fly (hoist 2, fly 3).
    */
    Path southAfricaY (float w)
    {
        const float k = std::sqrt (1.0f + (2.0f / 3.0f) * (2.0f / 3.0f)); // vertical half-width per unit of w
        const float outerTop = 1.5f * k * w;                              // where the outer edge meets the top
        const float elbow = 1.5f * (1.0f - w + k * w);                    // outer edge meets the band's edge
        const float apex = 1.5f * (1.0f - k * w);                         // inner edges meet on the centre line

        Path p;
        p.startNewSubPath (0, 0);
        p.lineTo (outerTop, 0);
        p.lineTo (elbow, 1.0f - w);
        p.lineTo (3, 1.0f - w);
        p.lineTo (3, 1.0f + w);
        p.lineTo (elbow, 1.0f + w);
        p.lineTo (outerTop, 2);
        p.lineTo (0, 2);
        p.lineTo (0, 2.0f - k * w);
        p.lineTo (apex, 1);
        p.lineTo (0, k * w);
        p.closeSubPath();
        return p;
    }

    Path southAfricaTriangle (float w)
    {
        const float k = std::sqrt (1.0f + (2.0f / 3.0f) * (2.0f / 3.0f));
        Path p;
        p.addTriangle (0, k * w, 1.5f * (1.0f - k * w), 1, 0, 2.0f - k * w);
        return p;
    }

    void paintSouthAfrica (const Canvas& c) // hoist 2, fly 3
    {
        // Green one fifth of the hoist, its white and gold borders one fifteenth each.
        constexpr float green = 0.2f, border = 0.2f + 2.0f / 15.0f;

        c.rect (Colour (0xffe03c31), 0, 0, 3, 1);
        c.rect (Colour (0xff001489), 0, 1, 3, 1);
        c.fill (Colour (0xffffffff), southAfricaY (border));
        c.fill (Colour (0xffffb81c), southAfricaTriangle (green));
        c.fill (Colour (0xff007749), southAfricaY (green));
        c.fill (Colour (0xff000000), southAfricaTriangle (border));
    }

    void paintTurkey (const Canvas& c) // hoist G = 1, fly 1.5
    {
        const Colour red (0xffe30a17), white (0xffffffff);

        // The outer circle's centre lies half the hoist from the sleeve seam (a thirtieth of the
        // hoist in), the inner one a sixteenth further; the star's circle begins a third of the
        // hoist beyond the inner circle's near side.
        constexpr float outerCentre = 1.0f / 30.0f + 0.5f, innerCentre = outerCentre + 1.0f / 16.0f;
        constexpr float outerRadius = 0.25f, innerRadius = 0.2f, starRadius = 0.125f;
        constexpr float starCentre = innerCentre - innerRadius + 1.0f / 3.0f + starRadius;

        c.rect (red, 0, 0, 1.5f, 1);
        c.disc (white, outerCentre, 0.5f, outerRadius);
        c.disc (red, innerCentre, 0.5f, innerRadius);
        // One point of the star faces the crescent.
        c.fill (white, star (starCentre, 0.5f, 5, starRadius, starRadius * 0.381966f, -pi * 0.5f));
    }

    void paintAustralia (const Canvas& c) // 2 by 1
    {
        const Colour blue (0xff012169), red (0xffe4002b), white (0xffffffff);

        c.rect (blue, 0, 0, 2, 1);
        paintUnion (c.inside ({ 0, 0, 1, 0.5f }, 60, 30), blue, red);

        // Seven-pointed stars have an inner diameter of 4/9 of the outer; the Commonwealth
        // Star is 3/10 of the hoist across, the Southern Cross stars 1/7 and Epsilon 1/12.
        auto sevenPoint = [] (float x, float y, float diameter) { return star (x, y, 7, diameter * 0.5f, diameter * 0.5f * 4.0f / 9.0f); };

        Path stars;
        stars.addPath (sevenPoint (0.5f, 0.75f, 0.3f));
        stars.addPath (sevenPoint (1.5f, 1.0f - 1.0f / 6.0f, 1.0f / 7.0f));                            // Alpha
        stars.addPath (sevenPoint (1.25f, 0.5f - 1.0f / 16.0f, 1.0f / 7.0f));                          // Beta
        stars.addPath (sevenPoint (1.5f, 1.0f / 6.0f, 1.0f / 7.0f));                                   // Gamma
        stars.addPath (sevenPoint (1.5f + 2.0f / 9.0f, 0.5f - 31.0f / 240.0f, 1.0f / 7.0f));           // Delta
        stars.addPath (star (1.6f, 0.5f + 1.0f / 24.0f, 5, 1.0f / 24.0f, 1.0f / 24.0f * 4.0f / 9.0f)); // Epsilon
        c.fill (white, stars);
    }

    //==============================================================================
    // The arms on Spain's flag, simplified: the crowned shield of the kingdoms between the two
    // crowned pillars on their waves, two fifths of the hoist high and centred a half hoist
    // from the hoist, in the flag's 750 by 500 units.

    /** Text laid out to fit a box, centred, as a path. */
    Path textIn (const juce::String& text, juce::Rectangle<float> box)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (artFont ("Oswald-600.ttf", 100.0f), text, 0.0f, 0.0f);
        Path p;
        glyphs.createPath (p);

        if (! p.getBounds().isEmpty())
            p.applyTransform (p.getTransformToScaleToFit (box, true));

        return p;
    }

    void paintSpainArms (const Canvas& c)
    {
        const Colour gules (0xffad1519), gold (0xffc8b100), argent (0xffffffff), azure (0xff0039f0),
            purpure (0xff703d6f), vert (0xff058e6e), line (0xff5c3a10), shade (0xffcccccc);

        // Pillars of Hercules, each on its waves, with a crown on top and the motto's scroll.
        for (const auto side : { -1.0f, 1.0f })
        {
            const float x = 250.0f + 68.0f * side;

            for (int i = 0; i < 4; ++i)
            {
                const float y = 324.0f + (float) i * 6.0f;
                Path wave;
                wave.startNewSubPath (x - 20, y);

                for (int k = 0; k < 4; ++k)
                    wave.quadraticTo (x - 20 + (float) k * 10 + 5, y - 3.5f, x - 20 + (float) (k + 1) * 10, y);

                wave.lineTo (x + 20, y + 3.5f);
                wave.lineTo (x - 20, y + 3.5f);
                wave.closeSubPath();
                c.fill (i % 2 == 0 ? azure : argent, wave);
            }

            c.rect (gold, x - 15, 316, 30, 8); // plinth
            c.rect (gold, x - 12, 308, 24, 8); // base
            c.rect (shade, x - 8, 210, 16, 98);
            c.rect (argent, x - 8, 210, 11, 98);
            c.rect (gold, x - 13, 200, 26, 10); // capital
            c.rect (gold, x - 10, 196, 20, 4);

            // Crown: a circlet with three points, a jewel on each.
            c.rect (gold, x - 11, 188, 22, 8);
            c.polygon (gold, { { x - 11, 189 }, { x - 13, 176 }, { x - 5, 183 }, { x, 172 }, { x + 5, 183 }, { x + 13, 176 }, { x + 11, 189 } });
            c.disc (gules, x, 192, 2);
            c.disc (gold, x, 169, 2.5f);
            c.rect (gold, x - 0.8f, 162, 1.6f, 6);
            c.rect (gold, x - 2.5f, 163.5f, 5, 1.5f);

            // Scroll wound about the shaft, its ends curling away from the shield.
            Path scroll;
            scroll.startNewSubPath (x - 22, 240);
            scroll.quadraticTo (x, 232, x + 22, 240);
            scroll.lineTo (x + 22 + 4 * side, 258);
            scroll.quadraticTo (x, 250, x - 22 + 4 * side, 258);
            scroll.closeSubPath();
            c.fill (gules, scroll);
            static const Path mottoes[] = { textIn ("PLVS", { 167, 242, 30, 10 }), textIn ("VLTRA", { 303, 242, 30, 10 }) };
            c.fill (gold, mottoes[side < 0 ? 0 : 1]);
        }

        // Royal crown, closed: a red cap under gold arches, a jewelled circlet, orb and cross.
        Path cap;
        cap.startNewSubPath (218, 186);
        cap.cubicTo (212, 166, 232, 156, 250, 156);
        cap.cubicTo (268, 156, 288, 166, 282, 186);
        cap.closeSubPath();
        c.fill (gules, cap);

        for (const float foot : { 219.0f, 234.0f, 250.0f, 266.0f, 281.0f })
        {
            Path arch;
            const float bulge = (foot - 250.0f) * 1.15f;
            arch.startNewSubPath (foot, 186);
            arch.cubicTo (250 + bulge, 168, 250 + bulge * 0.5f, 157, 250, 157);
            Path stroked;
            juce::PathStrokeType (2.6f).createStrokedPath (stroked, arch);
            c.fill (gold, stroked);
        }

        c.rect (gold, 215, 184, 70, 10);
        c.rect (line, 215, 193.2f, 70, 0.8f);

        for (const float x : { 225.0f, 237.5f, 250.0f, 262.5f, 275.0f })
            c.disc (x == 250.0f ? vert : gules, x, 189, 2.2f);

        c.disc (azure, 250, 152, 5);
        c.rect (gold, 245, 151, 10, 1.6f);
        c.rect (gold, 249, 140, 2, 8);
        c.rect (gold, 246, 142.5f, 8, 2);

        // The shield, its base rounded.
        const float left = 212, right = 288, top = 196, bottom = 292, middleX = 250, middleY = 243;
        Path shield;
        shield.startNewSubPath (left, top);
        shield.lineTo (right, top);
        shield.lineTo (right, 258);
        shield.cubicTo (right, 280, 270, bottom, middleX, bottom);
        shield.cubicTo (230, bottom, left, 280, left, 258);
        shield.closeSubPath();

        c.g.saveState();
        c.clipTo (shield);
        {
            // Castile: a gold castle of three towers, its door and windows blue, on red.
            c.rect (gules, left, top, middleX - left, middleY - top);
            c.rect (gold, 220, 214, 24, 20);

            for (const float x : { 220.0f, 229.0f, 238.0f })
            {
                const float towerTop = x == 229.0f ? 203.0f : 207.0f;
                c.rect (gold, x, towerTop + 3, 6, 214 - towerTop - 3);
                c.rect (gold, x - 0.5f, towerTop, 2, 3);
                c.rect (gold, x + 2, towerTop, 2, 3);
                c.rect (gold, x + 4.5f, towerTop, 2, 3);
                c.rect (azure, x + 2, towerTop + 6, 2, 3);
            }

            Path door;
            door.addRoundedRectangle (229, 224, 6, 10, 3, 3, true, true, false, false);
            c.fill (azure, door);

            // Leon: a crowned purple lion rampant on silver, facing the hoist.
            c.rect (argent, middleX, top, right - middleX, middleY - top);
            // Outline in a 36 by 42 box: head and raised forepaws towards the hoist, tail up.
            static constexpr float lionOutline[][2] = {
                { 10, 3 },
                { 15, 4 },
                { 18, 7 },
                { 17, 10 },
                { 20, 12 },
                { 23, 17 },
                { 25, 22 },
                { 27, 26 },
                { 29, 25 },
                { 32, 18 },
                { 31, 12 },
                { 34, 9 },
                { 35, 13 },
                { 33, 15 },
                { 34, 20 },
                { 31, 27 },
                { 30, 31 },
                { 28, 34 },
                { 30, 38 },
                { 33, 40 },
                { 26, 41 },
                { 25, 38 },
                { 24, 35 },
                { 21, 33 },
                { 17, 37 },
                { 14, 40 },
                { 13, 37 },
                { 16, 33 },
                { 18, 29 },
                { 16, 25 },
                { 12, 27 },
                { 8, 29 },
                { 7, 26 },
                { 11, 24 },
                { 14, 21 },
                { 9, 19 },
                { 5, 20 },
                { 5, 17 },
                { 10, 16 },
                { 13, 14 },
                { 10, 12 },
                { 7, 13 },
                { 6, 11 },
                { 3, 9 },
                { 6, 6 },
                { 8, 4 },
            };

            Path lion;

            lion.startNewSubPath (middleX + 1 + lionOutline[0][0], top + 2 + lionOutline[0][1]);

            for (const auto& pt : lionOutline)
                lion.lineTo (middleX + 1 + pt[0], top + 2 + pt[1]);

            lion.closeSubPath();
            c.fill (purpure, lion);
            c.polygon (gold, { { 256, 202 }, { 255, 197 }, { 258, 199.5f }, { 261, 195 }, { 264, 199.5f }, { 267, 197 }, { 266, 202 } });

            // Aragon: four red pallets on gold.
            c.rect (gold, left, middleY, middleX - left, bottom - middleY);

            for (int i = 0; i < 4; ++i)
                c.rect (gules, left + (middleX - left) * (float) (2 * i + 1) / 9.0f, middleY, (middleX - left) / 9.0f, bottom - middleY);

            // Navarre: gold chains in orle, cross and saltire on red, an emerald at the centre.
            {
                const juce::Rectangle<float> quarter (middleX, middleY, right - middleX, bottom - middleY);
                const Canvas::Clip clip (c, quarter);
                c.rect (gules, quarter.getX(), quarter.getY(), quarter.getWidth(), quarter.getHeight());
                const auto inner = quarter.reduced (4.0f);
                Path orle;
                orle.addRectangle (inner);
                orle.addRectangle (inner.reduced (2.5f));
                orle.setUsingNonZeroWinding (false);
                c.fill (gold, orle);
                {
                    const Canvas::Clip withinOrle (c, inner);
                    c.fill (gold, band (inner.getTopLeft(), inner.getBottomRight(), -1.2f, 1.2f));
                    c.fill (gold, band (inner.getTopRight(), inner.getBottomLeft(), -1.2f, 1.2f));
                }
                c.rect (gold, inner.getCentreX() - 1.2f, inner.getY(), 2.4f, inner.getHeight());
                c.rect (gold, inner.getX(), inner.getCentreY() - 1.2f, inner.getWidth(), 2.4f);
                c.disc (vert, inner.getCentreX(), inner.getCentreY(), 3.2f);
            }

            // Granada at the point: a pomegranate on silver.
            Path point;
            point.startNewSubPath (226, bottom + 2);
            point.quadraticTo (248, 282, middleX, 264);
            point.quadraticTo (252, 282, 274, bottom + 2);
            point.closeSubPath();
            c.fill (argent, point);
            c.disc (gules, middleX, 282, 4.2f);
            c.polygon (vert, { { 250, 277 }, { 256, 272 }, { 252, 279 } });
            c.polygon (vert, { { 250, 277 }, { 244, 273 }, { 248, 279 } });

            // The blue oval of the reigning house, three gold lilies, bordered red.
            Path oval;
            oval.addEllipse (middleX - 14, middleY - 16, 28, 32);
            c.fill (gules, oval);
            oval.clear();
            oval.addEllipse (middleX - 11, middleY - 13, 22, 26);
            c.fill (azure, oval);

            for (const auto p : { juce::Point<float> (245, 238), juce::Point<float> (255, 238), juce::Point<float> (250, 249) })
            {
                Path lily;
                lily.startNewSubPath (p.x, p.y - 4);
                lily.quadraticTo (p.x + 1.6f, p.y - 1, p.x, p.y + 3);
                lily.quadraticTo (p.x - 1.6f, p.y - 1, p.x, p.y - 4);
                lily.startNewSubPath (p.x - 0.6f, p.y + 1.5f);
                lily.quadraticTo (p.x - 4, p.y - 3, p.x - 3.4f, p.y + 3);
                lily.closeSubPath();
                lily.startNewSubPath (p.x + 0.6f, p.y + 1.5f);
                lily.quadraticTo (p.x + 4, p.y - 3, p.x + 3.4f, p.y + 3);
                lily.closeSubPath();
                lily.addRectangle (p.x - 3, p.y + 0.6f, 6, 1.3f);
                c.fill (gold, lily);
            }
        }
        c.g.restoreState();

        Path rim;
        juce::PathStrokeType (1.4f).createStrokedPath (rim, shield);
        c.fill (line, rim);
    }

    //==============================================================================
    struct FlagEntry
    {
        float unitWidth, unitHeight; // construction units of the painter
        void (*paint) (const Canvas&);
    };

    // Proportions are the official width : height; the painters' units follow them.
    constexpr std::array<FlagEntry, numFlags> flags { {
        { 1.9f, 1.0f, paintUsa },
        { 1.0f, 1.0f, paintNetherlands }, // 3:2, drawn in fractions
        { 60.0f, 30.0f, paintUk },
        { 1.0f, 1.0f, paintGermany }, // 5:3
        { 1.0f, 1.0f, paintBelgium }, // 15:13
        { 20.0f, 14.0f, paintBrazil },
        { 3.0f, 2.0f, paintJapan },
        { 1.0f, 1.0f, paintItaly }, // 3:2
        { 9600.0f, 4800.0f, paintCanada },
        { 750.0f, 500.0f, paintSpain },
        { 1.0f, 1.0f, paintFrance }, // 3:2
        { 27.0f, 18.0f, paintGreece },
        { 3.0f, 2.0f, paintChile },
        { 3.0f, 2.0f, paintSouthAfrica },
        { 1.5f, 1.0f, paintTurkey },
        { 2.0f, 1.0f, paintAustralia },
    } };

    constexpr std::array<float, numFlags> aspects { 1.9f, 1.5f, 2.0f, 5.0f / 3.0f, 15.0f / 13.0f, 10.0f / 7.0f, 1.5f, 1.5f, 2.0f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 2.0f };
} // namespace

float flagAspectRatio (int flag)
{
    if (flag < 0 || flag >= numFlags)
        return 1.5f;

    return aspects[(size_t) flag];
}

void paintFlag (juce::Graphics& g, int flag, juce::Rectangle<float> area)
{
    if (flag < 0 || flag >= numFlags || area.isEmpty() || ! area.isFinite())
        return;

    const auto& entry = flags[(size_t) flag];
    const juce::Graphics::ScopedSaveState saved (g);

    Path bounds;
    bounds.addRectangle (area);
    g.reduceClipRegion (bounds);

    const Canvas canvas { g,
                          juce::AffineTransform::scale (area.getWidth() / entry.unitWidth, area.getHeight() / entry.unitHeight)
                              .translated (area.getX(), area.getY()) };
    entry.paint (canvas);
}
} // namespace ovrinplayer::artwork
