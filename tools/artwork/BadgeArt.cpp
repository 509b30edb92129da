#include "BadgeArt.h"

#include "ArtFonts.h"
#include "ArtNoise.h"

#include <cmath>

namespace ovrinplayer::artwork
{
namespace
{
    constexpr int size = 512;
    constexpr float centre = 256.0f;

    // Radii from the outside in: a domed, polished rim, a groove, a bevel down into the spun face.
    constexpr float rimOuter = 238.0f;
    constexpr float rimInner = 220.0f;
    constexpr float grooveInner = 216.0f;
    constexpr float faceRadius = 208.0f;

    // Smooth noise along one axis, for the lathe's rings.
    float ringNoise (float t, uint32_t seed)
    {
        const auto i = (int) std::floor (t);
        auto f = t - (float) i;
        f = f * f * (3.0f - 2.0f * f);
        return juce::jmap (f, latticeRandom01 (i, 0, seed), latticeRandom01 (i + 1, 0, seed));
    }

    float smoothStep (float edge0, float edge1, float x)
    {
        const auto t = juce::jlimit (0.0f, 1.0f, (x - edge0) / (edge1 - edge0));
        return t * t * (3.0f - 2.0f * t);
    }

    /** Brightness of polished metal whose normal leans radially by `lean` (-1 inwards .. 1
        outwards) at the direction (ux, uy) from the centre: a lamp above and in front, and the
        room it mirrors, bright above the horizon and dark below it.
    */
    float shade (float lean, float ux, float uy)
    {
        const auto nx = lean * ux, ny = lean * uy, nz = std::sqrt (juce::jmax (0.0f, 1.0f - lean * lean));
        const auto lx = -0.12f, ly = -0.72f, lz = 0.68f;
        const auto diffuse = juce::jmax (0.0f, nx * lx + ny * ly + nz * lz);

        // Mirror direction of the light against the viewer (0, 0, 1).
        const auto rz = 2.0f * diffuse * nz - lz;
        const auto specular = std::pow (juce::jmax (0.0f, rz), 24.0f);

        // Where the viewer's line of sight goes after the mirror: up (negative) or down.
        const auto ry = 2.0f * nz * ny;
        const auto sky = 0.8f + 0.18f * smoothStep (0.0f, -0.8f, ry);
        const auto ground = 0.36f - 0.16f * smoothStep (0.0f, 0.8f, ry);
        auto room = juce::jmap (smoothStep (-0.3f, 0.5f, ry), sky, ground);
        room -= 0.12f * std::exp (-(ry - 0.2f) * (ry - 0.2f) / 0.02f);

        return 0.05f + 0.4f * diffuse + 0.5f * room + 0.4f * specular;
    }

    /** The metal's brightness at a point, or negative outside the badge. */
    float metalAt (float x, float y)
    {
        const auto dx = x - centre, dy = y - centre;
        const auto r = std::sqrt (dx * dx + dy * dy);

        if (r >= rimOuter)
            return -1.0f;

        const auto ux = r > 0.0f ? dx / r : 0.0f, uy = r > 0.0f ? dy / r : 0.0f;

        if (r >= rimInner)
        {
            // Domed: leaning in at its inner edge, facing out at its outer edge.
            const auto t = (r - rimInner) / (rimOuter - rimInner);
            return shade (-0.85f * std::cos (juce::MathConstants<float>::pi * t), ux, uy);
        }

        if (r >= grooveInner)
            return 0.16f + 0.06f * shade (0.0f, ux, uy);

        if (r >= faceRadius)
        {
            // The bevel leans in, so it catches light at the bottom and lies in shade at the top.
            return 0.85f * shade (-0.6f, ux, uy);
        }

        // Spun face: the fine rings throw the light back along the vertical through the centre.
        const auto along = std::abs (uy);
        const auto streak = 0.20f * std::pow (along, 8.0f) + 0.07f * (2.0f * along * along - 1.0f);
        const auto rings = 0.05f * (ringNoise (r * 1.6f, 11u) - 0.5f) + 0.03f * (ringNoise (r * 0.23f, 12u) - 0.5f);
        const auto fall = -0.12f * dy / faceRadius;
        return 0.62f + streak + rings + fall;
    }

    void paintMetal (juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                // Four samples a pixel keep the rings and edges clean.
                float sum = 0.0f, coverage = 0.0f;

                for (int s = 0; s < 4; ++s)
                {
                    const auto v = metalAt ((float) x + 0.25f + 0.5f * (float) (s & 1), (float) y + 0.25f + 0.5f * (float) (s >> 1));

                    if (v >= 0.0f)
                    {
                        sum += v;
                        coverage += 0.25f;
                    }
                }

                const auto grain = 0.025f * (latticeRandom01 (x, y, 5u) - 0.5f);
                const auto v = coverage > 0.0f ? juce::jlimit (0.0f, 1.0f, sum / (coverage * 4.0f) + grain) : 0.0f;
                const auto metal = juce::Colour::fromFloatRGBA (v * 0.97f, v * 0.985f, juce::jmin (1.0f, v * 1.02f), 1.0f);

                // The badge's own soft shadow below it, on the transparent ground.
                const auto sx = (float) x + 0.5f - centre, sy = (float) y + 0.5f - (centre + 6.0f);
                const auto shadowAlpha = 0.5f * (1.0f - smoothStep (rimOuter - 14.0f, rimOuter + 11.0f, std::sqrt (sx * sx + sy * sy)));
                const auto shadow = juce::Colours::black.withAlpha (shadowAlpha);

                data.setPixelColour (x, y, shadow.overlaidWith (metal.withAlpha (coverage)));
            }
        }
    }

    juce::Path textPath (const juce::String& s, const juce::Font& font, float tracking, juce::Point<float> middle)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font.withExtraKerningFactor (tracking), s, 0.0f, 0.0f);
        juce::Path p;
        glyphs.createPath (p);
        const auto bounds = p.getBounds();
        p.applyTransform (juce::AffineTransform::translation (middle - bounds.getCentre()));
        return p;
    }

    /** Stamped into the face: the lower lip of each cut catches the light, the upper lies in shade,
        and the cut itself is filled with dark enamel.
    */
    void engrave (juce::Graphics& g, const juce::Path& p, float depth)
    {
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.fillPath (p, juce::AffineTransform::translation (0.0f, depth));
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillPath (p, juce::AffineTransform::translation (0.0f, -0.6f * depth));
        g.setColour (juce::Colour (22, 24, 28));
        g.fillPath (p);
    }
} // namespace

juce::Image makeBadge()
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    paintMetal (image);

    juce::Graphics g (image);
    engrave (g, textPath ("OVRIN", artFont ("Oswald-600.ttf", 168.0f), 0.06f, { centre, centre - 6.0f }), 3.0f);

    juce::Path rules;
    rules.addRoundedRectangle (centre - 128.0f, centre - 96.0f, 256.0f, 5.0f, 2.5f);
    rules.addRoundedRectangle (centre - 128.0f, centre + 82.0f, 256.0f, 5.0f, 2.5f);
    engrave (g, rules, 2.0f);

    engrave (g, textPath ("AUDIO", artFont ("Inter-600.ttf", 30.0f), 0.5f, { centre, centre + 122.0f }), 1.5f);
    return image;
}
} // namespace ovrinplayer::artwork
