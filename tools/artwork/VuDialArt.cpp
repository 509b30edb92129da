/*
 * Draws the background picture of a VU meter, on light paper or dark teal film, and gives the
 * angle at which any level sits on it. The print takes its tick and number angles from the same
 * vuDialAngle that callers get, so a needle turned by it meets the marks. makeVuDial paints the
 * print on a transparent layer of its own, puts a blurred copy under it when the style glows,
 * merges the layer into the dial and shades the result last. Shapes are placed by angle and radius
 * around one pivot, in image pixels.
 */
#include "VuDialArt.h"

#include "ArtFonts.h"
#include "ArtNoise.h"

#include <array>
#include <cmath>
#include <vector>

namespace ovrinplayer::artwork
{
namespace
{
    // One calibration point of the scale. vuDialAngle takes the first entry not below the level,
    // so the table must stay in rising order of vu.
    struct Mark
    {
        float vu;
        float position;
    };

    // The needle's travel, 0 at -20 VU and 1 at +3 VU; the screen moves the needle by these.
    constexpr std::array<Mark, 11> marks { { { -20.0f, 0.00f },
                                             { -10.0f, 0.19f },
                                             { -7.0f, 0.31f },
                                             { -5.0f, 0.41f },
                                             { -3.0f, 0.54f },
                                             { -2.0f, 0.61f },
                                             { -1.0f, 0.69f },
                                             { 0.0f, 0.78f },
                                             { 1.0f, 0.86f },
                                             { 2.0f, 0.93f },
                                             { 3.0f, 1.00f } } };

    struct Style
    {
        juce::Colour paper, ink, red;
        // Decides whether makeVuDial adds the blurred copy of the print.
        bool glows;
    };

    Style styleFor (bool teal)
    {
        if (teal)
            return { juce::Colour (9, 27, 28), juce::Colour (120, 240, 222), juce::Colour (255, 70, 48), true };

        return { juce::Colour (248, 236, 204), juce::Colour (24, 18, 12), juce::Colour (196, 34, 24), false };
    }

    // Smooth lattice noise in 0..1, for the paper's cloudy fibre.
    float valueNoise (float x, float y, uint32_t seed)
    {
        // floor rather than a plain cast, so cells keep their size and order below zero too.
        const auto x0 = (int) std::floor (x), y0 = (int) std::floor (y);
        auto fx = x - (float) x0, fy = y - (float) y0;
        // Eases the fraction so the slope is zero at each lattice point and the cells join without
        // visible creases: 0.25 becomes 0.0625 * 2.5 = 0.156.
        fx = fx * fx * (3.0f - 2.0f * fx);
        fy = fy * fy * (3.0f - 2.0f * fy);
        const auto a = latticeRandom01 (x0, y0, seed), b = latticeRandom01 (x0 + 1, y0, seed);
        const auto c = latticeRandom01 (x0, y0 + 1, seed), d = latticeRandom01 (x0 + 1, y0 + 1, seed);
        return juce::jmap (fy, juce::jmap (fx, a, b), juce::jmap (fx, c, d));
    }

    // Goes from 0 at edge0 to 1 at edge1 and stays flat outside them. The edges must differ, since
    // their distance is the divisor.
    float smoothStep (float edge0, float edge1, float x)
    {
        const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
        return t * t * (3.0f - 2.0f * t);
    }

    // Zero degrees points straight up and positive angles lean right, because y grows downwards.
    // JUCE's arcs and pie segments count angles the same way, so ticks, arcs and numbers share one
    // set of degrees.
    juce::Point<float> onRay (float angleDegrees, float radius)
    {
        const auto a = juce::degreesToRadians (angleDegrees);
        return { vuDial::pivotX + radius * std::sin (a), vuDial::pivotY - radius * std::cos (a) };
    }

    juce::Path arc (float fromDegrees, float toDegrees, float radius)
    {
        juce::Path p;
        p.addCentredArc (vuDial::pivotX, vuDial::pivotY, radius, radius, 0.0f, juce::degreesToRadians (fromDegrees), juce::degreesToRadians (toDegrees), true);
        return p;
    }

    // The hole of a pie segment is given as a proportion of its outer size, hence inner / outer.
    juce::Path band (float fromDegrees, float toDegrees, float inner, float outer)
    {
        juce::Path p;
        p.addPieSegment (vuDial::pivotX - outer, vuDial::pivotY - outer, 2.0f * outer, 2.0f * outer, juce::degreesToRadians (fromDegrees), juce::degreesToRadians (toDegrees), inner / outer);
        return p;
    }

    juce::Path tick (float angleDegrees, float inner, float outer, float thickness)
    {
        juce::Path line;
        line.addLineSegment ({ onRay (angleDegrees, inner), onRay (angleDegrees, outer) }, 0.0f);
        juce::Path stroked;
        juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath (stroked, line);
        return stroked;
    }

    /** Text as an outline centred on a point and turned with the scale, so each number stands
        on its own ray as printed scales do.
    */
    juce::Path text (const juce::String& s, const juce::Font& font, juce::Point<float> centre, float angleDegrees, float tracking = 0.0f)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font.withExtraKerningFactor (tracking), s, 0.0f, 0.0f);
        juce::Path p;
        glyphs.createPath (p);

        // Centre on the capitals' height, not the font's, so signs and digits line up.
        const auto bounds = p.getBounds();
        const auto capHeight = font.getAscent() * 0.72f;
        // The baseline lies at y = 0 with the capitals above it, so moving down by half their
        // height puts their middle on the origin. The turn has to come before the move to centre,
        // or the text would swing around the image's corner.
        p.applyTransform (juce::AffineTransform::translation (-bounds.getCentreX(), capHeight * 0.5f)
                              .rotated (juce::degreesToRadians (angleDegrees))
                              .translated (centre));
        return p;
    }

    /** All of the print: scale, numbers and legends, drawn in the ink colour, the red zone in red. */
    void paintPrint (juce::Graphics& g, const Style& style)
    {
        using namespace vuDial;
        // These come to -40, 22.4 and 40 degrees.
        const auto start = vuDialAngle (-20.0f), zero = vuDialAngle (0.0f), end = vuDialAngle (3.0f);

        g.setColour (style.ink);
        // Runs 0.3 degrees past zero so that no gap opens before the red band, which is painted
        // afterwards and covers the overlap.
        g.strokePath (arc (start, zero + 0.3f, scaleRadius), juce::PathStrokeType (3.0f));

        g.setColour (style.red);
        // The outer edge is scaleRadius + 1.5 because the ink line is 3 px wide and centred on
        // scaleRadius, so both end flush.
        g.fillPath (band (zero, end + 0.25f, redZoneInner, scaleRadius + 1.5f));

        const auto numberFont = artFont ("Oswald-500.ttf", 40.0f);

        for (const auto& m : marks)
        {
            const auto angle = vuDialAngle (m.vu);
            const auto isRed = m.vu > 0.0f;
            g.setColour (isRed ? style.red : style.ink);
            g.fillPath (tick (angle, scaleRadius - 1.5f, scaleRadius + majorTickLength, 4.2f));

            // Only the two end marks carry a sign: -20 prints as "-20", -10 as "10" and 3 as "+3".
            auto label = juce::String (std::abs ((int) m.vu));
            if (m.vu <= -20.0f)
                label = "-" + label;
            else if (m.vu >= 3.0f)
                label = "+" + label;

            // Numbers lean a little less than their ray: at the +3 mark the ray stands at 40
            // degrees and the number at 34.
            g.fillPath (text (label, numberFont, onRay (angle, numberRadius), angle * 0.85f));
        }

        // Each value is the midpoint of two neighbouring marks. As the angle is linear between
        // marks, the tick also lands midway: -15 VU gives position 0.095, or -32.4 degrees.
        for (const auto vu : { -15.0f, -8.5f, -6.0f, -4.0f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f })
        {
            g.setColour (vu > 0.0f ? style.red : style.ink);
            g.fillPath (tick (vuDialAngle (vu), scaleRadius - 1.5f, scaleRadius + minorTickLength, 3.0f));
        }

        // The power scale inside: percent of the level at 0 VU.
        constexpr float percentRadius = 258.0f;
        g.setColour (style.ink);
        g.strokePath (arc (start, zero + 0.3f, percentRadius), juce::PathStrokeType (2.0f));
        const auto percentFont = artFont ("Oswald-500.ttf", 22.0f);

        for (int percent = 10; percent <= 100; percent += 10)
        {
            // Converts a percentage to a level so it can use the same angle law: 100 % is 0 VU at
            // 22.4 degrees, and 50 % is about -6.02 VU, near -11.3 degrees.
            const auto vu = 20.0f * std::log10 ((float) percent / 100.0f);

            if (vu < -20.0f)
                continue;

            const auto angle = vuDialAngle (vu);
            const auto labelled = percent % 20 == 0;
            g.fillPath (tick (angle, percentRadius - (labelled ? 13.0f : 8.0f), percentRadius + 1.0f, labelled ? 3.0f : 2.2f));

            if (labelled)
                g.fillPath (text (juce::String (percent), percentFont, onRay (angle, percentRadius - 30.0f), angle * 0.85f));
        }

        // The 10 % tick at the scale's start has no number, which leaves this place free for the
        // sign.
        g.fillPath (text ("%", percentFont, onRay (start - 1.0f, percentRadius - 30.0f), start * 0.85f));

        // The polarity signs at the scale's two ends, as bars rather than glyphs so both match.
        const auto minus = onRay (start + 6.0f, 212.0f), plus = onRay (end - 6.0f, 212.0f);
        g.fillRect (juce::Rectangle<float> (22.0f, 5.0f).withCentre (minus));
        g.setColour (style.red);
        g.fillRect (juce::Rectangle<float> (22.0f, 5.0f).withCentre (plus));
        g.fillRect (juce::Rectangle<float> (5.0f, 22.0f).withCentre (plus));

        g.setColour (style.ink);
        g.fillPath (text ("VU", artFont ("Oswald-600.ttf", 84.0f), { pivotX, 244.0f }, 0.0f, 0.04f));
        g.fillPath (text ("OVRIN", artFont ("Oswald-500.ttf", 15.0f), { pivotX, 292.0f }, 0.0f, 0.3f));
    }

    /** A soft copy of the print for a dial whose print is lit from behind. */
    void addGlow (juce::Image& dial, const juce::Image& print, float strength)
    {
        const int w = dial.getWidth(), h = dial.getHeight();
        std::vector<float> channels (size_t (w * h * 3));

        {
            const juce::Image::BitmapData src (print, juce::Image::BitmapData::readOnly);

            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto c = src.getPixelColour (x, y);
                    const auto a = c.getFloatAlpha();
                    auto* out = channels.data() + (size_t (y * w + x) * 3);
                    // Colours are weighted by their alpha, so clear pixels add nothing and soft
                    // edges add only their share.
                    out[0] = c.getFloatRed() * a;
                    out[1] = c.getFloatGreen() * a;
                    out[2] = c.getFloatBlue() * a;
                }
        }

        // Three box passes each way come close to a gaussian.
        std::vector<float> line (size_t (juce::jmax (w, h) * 3));
        // Blurs along rows or columns with the same code: stride is the step between samples of a
        // line and lineStride the step between lines, both in pixels.
        const auto blur = [&] (int count, int stride, int lines, int lineStride, int radius) {
            for (int l = 0; l < lines; ++l)
            {
                auto* base = channels.data() + size_t (l * lineStride * 3);

                for (int pass = 0; pass < 3; ++pass)
                {
                    for (int ch = 0; ch < 3; ++ch)
                    {
                        float sum = 0.0f;

                        // Fills the window for the first sample, repeating the edge pixel outside
                        // the image. With radius 4, nine samples are summed and the first pixel
                        // counts five times.
                        for (int i = -radius; i <= radius; ++i)
                            sum += base[size_t (juce::jlimit (0, count - 1, i) * stride * 3 + ch)];

                        for (int i = 0; i < count; ++i)
                        {
                            // The averages go to a separate line because the running sum still has
                            // to subtract the old values of samples it has already passed.
                            line[size_t (i * 3 + ch)] = sum / float (2 * radius + 1);
                            const auto leaving = juce::jlimit (0, count - 1, i - radius);
                            const auto entering = juce::jlimit (0, count - 1, i + radius + 1);
                            sum += base[size_t (entering * stride * 3 + ch)] - base[size_t (leaving * stride * 3 + ch)];
                        }
                    }

                    for (int i = 0; i < count; ++i)
                        for (int ch = 0; ch < 3; ++ch)
                            base[size_t (i * stride * 3 + ch)] = line[size_t (i * 3 + ch)];
                }
            }
        };

        // Rows first, with neighbours 1 apart and lines w apart, then columns with the two steps
        // swapped.
        blur (w, 1, h, w, 4);
        blur (h, w, w, 1, 4);

        const juce::Image::BitmapData dst (dial, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto c = dst.getPixelColour (x, y);
                const auto* glow = channels.data() + (size_t (y * w + x) * 3);
                // Light is added, not blended. Teal ink has a green of 0.94, so under a fully
                // covered area the film's 0.11 rises by 0.52 to about 0.62; jmin stops sums above
                // 1.
                dst.setPixelColour (x, y, juce::Colour::fromFloatRGBA (juce::jmin (1.0f, c.getFloatRed() + strength * glow[0]), juce::jmin (1.0f, c.getFloatGreen() + strength * glow[1]), juce::jmin (1.0f, c.getFloatBlue() + strength * glow[2]), 1.0f));
            }
    }

    /** The lamps behind the dial, the window's shadow on it and the paper's grain, over print
        and paper alike since the print sits on the paper.
    */
    void applyLight (juce::Image& dial, bool teal)
    {
        const int w = dial.getWidth(), h = dial.getHeight();
        const juce::Image::BitmapData data (dial, juce::Image::BitmapData::readWrite);
        const uint32_t seed = teal ? 71u : 37u;

        // Two lamps sit low behind the dial, one under each half of the scale.
        const auto lampY = 270.0f, lampSpread = 120.0f;

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const auto px = (float) x + 0.5f, py = (float) y + 0.5f;
                const auto lamp = [&] (float lampX) {
                    const auto dx = (px - lampX) / (0.5f * (float) w), dy = (py - lampY) / (0.85f * (float) h);
                    // This is a falloff, not a brightness: 0 at the lamp and 1 from a scaled
                    // distance of 1.15 onwards. Larger values of fall therefore mean darker places
                    // below.
                    return smoothStep (0.0f, 1.15f, std::sqrt (dx * dx + dy * dy));
                };
                const auto fall = 0.5f * (lamp (vuDial::pivotX - lampSpread) + lamp (vuDial::pivotX + lampSpread));

                // Corners darken a little more, as a lens and a recessed dial make them.
                const auto cx = (px / (float) w - 0.5f) * 2.0f, cy = (py / (float) h - 0.5f) * 2.0f;
                // The squared distance is 0 in the centre, 1 at the middle of an edge and 2 in a
                // corner, which gives factors of 1, 0.92 and 0.84.
                const auto vignette = 1.0f - 0.16f * smoothStep (0.55f, 1.45f, cx * cx + cy * cy);

                // The window's frame shades the dial from above, less at the sides.
                const auto frame = (1.0f - 0.42f * std::exp (-py / 14.0f)) * (1.0f - 0.22f * std::exp (-px / 9.0f))
                                   * (1.0f - 0.22f * std::exp (-((float) w - px) / 9.0f))
                                   * (1.0f - 0.10f * std::exp (-((float) h - py) / 7.0f));

                // Cells wider than they are high stretch the noise sideways. The three layers use
                // separate seeds so their patterns do not coincide, and together they change the
                // light by at most 5 percent.
                const auto cloud = valueNoise (px / 22.0f, py / 9.0f, seed) - 0.5f;
                const auto fibre = valueNoise (px / 5.0f, py / 2.0f, seed + 1u) - 0.5f;
                const auto grain = latticeRandom01 (x, y, seed + 2u) - 0.5f;
                const auto texture = 1.0f + 0.035f * cloud + 0.03f * fibre + 0.035f * grain;

                float r, gr, b, haze = 0.0f;

                if (teal)
                {
                    // The lamps shine faintly through the dark film as well as through the print.
                    const auto light = (1.0f - 0.36f * fall) * vignette * frame * texture;
                    r = light;
                    gr = light;
                    b = light;
                    // Multiplying can hardly brighten a film this dark, so the haze is added on
                    // top, at most 0.05 and strongest near the lamps.
                    haze = 0.05f * (1.0f - fall) * frame;
                }
                else
                {
                    // Warm lamps: whiter in the middle, amber towards the edges.
                    const auto light = (1.1f - 0.4f * fall * fall - 0.12f * fall) * vignette * frame * texture;
                    // Green and blue drop faster than red as fall grows, which gives the amber. At
                    // fall = 1 the light is 0.58 before the other factors, leaving 0.58 red, 0.49
                    // green and 0.34 blue.
                    r = light;
                    gr = light * (1.0f - 0.16f * fall);
                    b = light * (1.0f - 0.42f * fall);
                }

                const auto c = data.getPixelColour (x, y);
                data.setPixelColour (x, y, juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, c.getFloatRed() * r + 0.25f * haze), juce::jlimit (0.0f, 1.0f, c.getFloatGreen() * gr + haze), juce::jlimit (0.0f, 1.0f, c.getFloatBlue() * b + 0.95f * haze), 1.0f));
            }
        }
    }
} // namespace

// Interpolates the marks table and spreads its 0..1 travel over -40 to +40 degrees. Levels beyond
// either end stay at that end.
float vuDialAngle (float vu)
{
    auto position = marks.front().position;

    if (vu >= marks.back().vu)
        position = marks.back().position;
    else
        for (size_t i = 1; i < marks.size(); ++i)
            if (vu <= marks[i].vu)
            {
                const auto& a = marks[i - 1];
                const auto& b = marks[i];
                // jmax holds levels under -20 VU at the first mark; without it the line would run
                // on to the left of the scale.
                position = juce::jmap (juce::jmax (vu, a.vu), a.vu, b.vu, a.position, b.position);
                break;
            }

    return position * 80.0f - 40.0f;
}

// Sets its text with the artwork typefaces on every call, so two dials must not be drawn on
// different threads at once.
juce::Image makeVuDial (bool teal)
{
    const auto style = styleFor (teal);
    juce::Image dial (juce::Image::ARGB, vuDial::width, vuDial::height, true);
    dial.clear (dial.getBounds(), style.paper);

    // Starts fully transparent, so that addGlow can pick out the print by its alpha.
    juce::Image print (juce::Image::ARGB, vuDial::width, vuDial::height, true);

    {
        juce::Graphics g (print);
        paintPrint (g, style);
    }

    // Comes before the print is merged, so the sharp letters lie on top of their own glow.
    if (style.glows)
        addGlow (dial, print, 0.55f);

    {
        juce::Graphics g (dial);
        g.drawImageAt (print, 0, 0);
    }

    // Has to come last: it scales the finished pixels, so paper, glow and print all take the same
    // shade and grain.
    applyLight (dial, teal);
    return dial;
}
} // namespace ovrinplayer::artwork
