/*
 * Builds brushed metal surfaces, either bare or with a flag printed over them, as opaque RGB
 * images. The makeFinishSurface overload that takes a flag area does the work; the other overload
 * and makeMetalSurface only choose its arguments. It paints the flag, if there is one, into an
 * image of the surface's size, then goes down the surface line by line, asking GrainShader for a
 * light multiplier and a grain offset per pixel and combining them with the flag or the metal's
 * base colour. The shader draws from one seeded random sequence, so its lines must be requested
 * once each, from top to bottom, for a seed to give the same picture again.
 */
#include "MetalArt.h"
#include "FlagArt.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace ovrinplayer::artwork
{
namespace
{
    // Strengths on the 0..1 colour scale, added to the pixel after the light is multiplied in. A
    // value of 0.02 is about 5 of 255 levels.
    struct Grain
    {
        float rows;      // line-to-line brightness differences: the brushing lines
        float wander;    // slow changes along a line, so lines fade in and out
        float fine;      // per-pixel noise
        float scratches; // rare longer bright hairlines
    };

    // A value outside the enum gets silver's grain, matching the fallback in metalBase().
    Grain grainOf (Metal metal)
    {
        switch (metal)
        {
            case Metal::graphite:
                return { 0.020f, 0.012f, 0.020f, 0.020f };
            case Metal::champagne:
                return { 0.040f, 0.020f, 0.016f, 0.045f };
            case Metal::silver:
            default:
                return { 0.048f, 0.024f, 0.018f, 0.055f };
        }
    }

    /** Per pixel of a line: a brightness multiplier from the light and an additive grain value.
        Lines are made one at a time, top to bottom, so a whole surface never needs more than one.
    */
    class GrainShader
    {
    public:
        GrainShader (int w, int h, int seed, const Grain& g, const SurfaceLight& l)
            : width (w)
            , height (h)
            , grain (g)
            , light (l)
            , random (seed)
            , rows ((size_t) h)
            , wander ((size_t) w)
        {
            // Neighbouring lines of a brushed sheet are alike, so the row values are smoothed.
            std::vector<float> rawRows ((size_t) height + 2);
            // Two values more than there are rows, so the first and last rows also have a
            // neighbour on each side.
            for (auto& r : rawRows)
                r = random.nextFloat() * 2.0f - 1.0f;

            // The weights add up to 1, which keeps the result within -1..1. Raw values 1, -1, 1
            // smooth to -0.5 + 0.5 = 0.
            for (size_t y = 0; y < rows.size(); ++y)
                rows[y] = 0.5f * rawRows[y + 1] + 0.25f * (rawRows[y] + rawRows[y + 2]);
        }

        /** The next line; y counts up from 0. */
        void line (int y, float* mul, float* add)
        {
            // Both output arrays must hold width values, and y must be below the height given to
            // the constructor.
            const auto w = (size_t) width;
            // The jmax avoids dividing by zero on a surface one pixel wide or high.
            const auto invW = 1.0f / (float) juce::jmax (1, width - 1);
            const auto invH = 1.0f / (float) juce::jmax (1, height - 1);

            // A slow random walk along the line, normalised to about -1..1.
            auto s = 0.0f;
            for (size_t x = 0; x < w; ++x)
            {
                // Each step moves s 2% of the way towards a new random value, so it drifts over
                // roughly fifty pixels instead of flickering. It starts at 0 on every line.
                s += (random.nextFloat() - 0.5f - s) * 0.02f;
                wander[x] = s * 9.0f;
            }

            // One line in about sixty carries a hairline scratch over part of its length.
            auto scratchStart = -1.0f, scratchLength = 0.0f, scratchSign = 1.0f;
            // A start of -1 means no scratch. Otherwise the length is 5 to 40% of the width, and a
            // scratch that starts far right is cut off by the edge. Seven in ten are bright, the
            // rest dark at 0.6 of the strength.
            if (random.nextInt (60) == 0)
            {
                scratchStart = random.nextFloat() * (float) width;
                scratchLength = (0.05f + 0.35f * random.nextFloat()) * (float) width;
                scratchSign = random.nextFloat() < 0.7f ? 1.0f : -0.6f;
            }

            const auto v = (float) y * invH;
            const auto rowValue = rows[(size_t) y];
            const auto lightV = light.top + (light.bottom - light.top) * v;
            // A bell curve around sheenAt: full there, about 0.37 at a distance of sheenWidth,
            // which must not be zero.
            const auto sheenV = std::exp (-std::pow ((v - light.sheenAt) / light.sheenWidth, 2.0f));

            for (size_t x = 0; x < w; ++x)
            {
                const auto u = (float) x * invW * 2.0f - 1.0f;
                const auto u2 = u * u;
                // u runs from -1 to 1 across the line. The sheen loses 45% at the sides, and the
                // fourth power keeps the side fall near the edges: halfway out it is just 1/16 of
                // sideFall.
                mul[x] = 1.0f + lightV + light.sheen * sheenV * (1.0f - 0.45f * u2) - light.sideFall * u2 * u2;

                // wander can pass 1 in size, so it is limited here; the brushing line then varies
                // between 0.2 and 1.0 of its strength and never changes sign.
                auto d = grain.rows * rowValue * (0.6f + 0.4f * juce::jlimit (-1.0f, 1.0f, wander[x]))
                         + grain.wander * wander[x] * 0.5f + grain.fine * (random.nextFloat() - 0.5f);

                if (scratchStart >= 0.0f)
                {
                    const auto t = ((float) x - scratchStart) / scratchLength;
                    // The half sine is zero at both ends of the scratch and largest in its middle,
                    // so the hairline fades in and out.
                    if (t > 0.0f && t < 1.0f)
                        d += scratchSign * grain.scratches * std::sin (t * juce::MathConstants<float>::pi);
                }

                add[x] = d;
            }
        }

    private:
        int width, height;
        Grain grain;
        SurfaceLight light;
        juce::Random random;
        std::vector<float> rows, wander;
    };

    // Rounds to the nearest level and clamps, since light and grain can push a channel out of
    // 0..1: 1.2 gives 306, stored as 255.
    inline juce::uint8 toByte (float v)
    {
        return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 255.0f));
    }
} // namespace

juce::Colour metalBase (Metal metal)
{
    switch (metal)
    {
        case Metal::champagne:
            return juce::Colour (206, 188, 154);
        case Metal::graphite:
            return juce::Colour (54, 55, 59);
        case Metal::silver:
        default:
            return juce::Colour (190, 192, 196);
    }
}

// The smallest rectangle of the given aspect ratio that covers the bounds, centred on them. For
// ratio 1.5 and bounds of 300 by 400, the full width gives a height of 200, which is too low, so
// the result is 600 by 400 and the sides overhang.
juce::Rectangle<float> coverArea (float aspectRatio, juce::Rectangle<float> bounds)
{
    // Written as a negation so that a NaN ratio is caught along with zero and negative ones.
    if (! (aspectRatio > 0.0f) || bounds.isEmpty())
        return bounds;

    auto w = bounds.getWidth();
    auto h = w / aspectRatio;

    if (h < bounds.getHeight())
    {
        h = bounds.getHeight();
        w = h * aspectRatio;
    }

    return juce::Rectangle<float> (w, h).withCentre (bounds.getCentre());
}

juce::Image makeMetalSurface (Metal metal, int width, int height, int seed, const SurfaceLight& light)
{
    // The bare metals are finishes 0 silver, 1 champagne and 2 graphite, so these numbers must
    // agree with metalOfFinish().
    return makeFinishSurface (metal == Metal::champagne ? 1 : (metal == Metal::graphite ? 2 : 0),
                              width,
                              height,
                              seed,
                              light);
}

juce::Image makeFinishSurface (int finish, int width, int height, int seed, const SurfaceLight& light)
{
    // Clamped as in the overload below, so the flag area matches the surface that is really made.
    const auto w = (float) juce::jmax (1, width), h = (float) juce::jmax (1, height);
    const auto area = isFlagFinish (finish) ? coverArea (flagAspectRatio (flagOfFinish (finish)), { w, h })
                                            : juce::Rectangle<float> (w, h);
    return makeFinishSurface (finish, width, height, seed, light, area);
}

// flagArea is in surface pixels and may extend past the surface or end above its bottom. It has no
// effect on a finish without a flag.
juce::Image makeFinishSurface (int finish, int width, int height, int seed, const SurfaceLight& light, juce::Rectangle<float> flagArea)
{
    width = juce::jmax (1, width);
    height = juce::jmax (1, height);

    const auto metal = metalOfFinish (finish);
    GrainShader shader (width, height, seed, grainOf (metal), light);
    std::vector<float> multiplier ((size_t) width), additive ((size_t) width);

    juce::Image flag;
    if (isFlagFinish (finish))
    {
        const auto index = flagOfFinish (finish);
        flag = juce::Image (juce::Image::RGB, width, height, true);
        {
            juce::Graphics g (flag);
            g.fillAll (juce::Colours::white);
            paintFlag (g, index, flagArea);
        }

        // The index of the last row the flag fills completely: a bottom edge at 500.4 gives 499.
        // Row 500 would be partly white, so copying starts at 499 and covers it.
        const auto bottom = (int) std::floor (flagArea.getBottom()) - 1;

        if (bottom < height)
        {
            // The flag's last full row, continued down to the surface's bottom.
            juce::Image lastRow (juce::Image::RGB, width, 1, true);
            {
                juce::Graphics g (lastRow);
                g.fillAll (juce::Colours::white);
                // Puts the flag's bottom edge at 1.5, so the single row from 0 to 1 lies wholly
                // inside the flag and takes no white from its edge.
                paintFlag (g, index, flagArea.withY (1.5f - flagArea.getHeight()));
            }

            const juce::Image::BitmapData row (lastRow, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData dest (flag, juce::Image::BitmapData::writeOnly);

            // Both images are RGB and equally wide, so whole rows can be copied as bytes. The jmax
            // covers a flag that ends above the surface.
            for (int y = juce::jmax (0, bottom); y < height; ++y)
                std::memcpy (dest.getLinePointer (y), row.getLinePointer (0), (size_t) (width * dest.pixelStride));
        }
    }

    // Left uncleared because the loop below writes every pixel.
    juce::Image image (juce::Image::RGB, width, height, false);
    const auto base = metalBase (metal);
    const float br = base.getFloatRed(), bg = base.getFloatGreen(), bb = base.getFloatBlue();

    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    // Stays null for bare metal, and the pixel loop uses that to choose its colouring.
    std::unique_ptr<juce::Image::BitmapData> in;
    if (flag.isValid())
        in = std::make_unique<juce::Image::BitmapData> (flag, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
    {
        auto* line = out.getLinePointer (y);
        shader.line (y, multiplier.data(), additive.data());
        const auto* mul = multiplier.data();
        const auto* add = additive.data();

        for (int x = 0; x < width; ++x)
        {
            auto* p = reinterpret_cast<juce::PixelRGB*> (line + (size_t) x * (size_t) out.pixelStride);
            const auto m = mul[x];
            const auto d = add[x];

            if (in != nullptr)
            {
                // Ink on brushed aluminium: the colour follows the metal's light and grain, and a
                // little of the metal's own sheen lies over it.
                const auto c = in->getPixelColour (x, y);
                // Light above 1 adds the same amount to each channel, so even black ink shines:
                // with m = 1.2 and no grain it gets 0.2 * 0.35 = 0.07, level 18.
                const auto sheen = juce::jmax (0.0f, m - 1.0f) * 0.35f;
                const auto k = 0.86f * m;
                p->setARGB (255,
                            toByte (c.getFloatRed() * k + sheen + d * 0.8f),
                            toByte (c.getFloatGreen() * k + sheen + d * 0.8f),
                            toByte (c.getFloatBlue() * k + sheen + d * 0.8f));
            }
            else
            {
                // Light scales the base colour, while grain adds equally to all channels. Silver's
                // red of 190 with m = 1.1 and d = 0.02 becomes 209 + 5.1, stored as 214.
                p->setARGB (255, toByte (br * m + d), toByte (bg * m + d), toByte (bb * m + d));
            }
        }
    }

    return image;
}
} // namespace ovrinplayer::artwork
