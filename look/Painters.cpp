/*
 * Paints hardware-like surfaces straight into a graphics context, layer over layer, so the order
 * of drawing inside each function is part of the result. Highlights lean to the top left and drop
 * shadows fall to the lower right, which makes separate pieces look lit by one lamp. A knob can
 * draw its own well first, and a plate fills itself with a generated texture. Rectangles and
 * centres that are not finite draw nothing, and negative sizes shrink to zero. No state is kept
 * between calls.
 */
#include "Painters.h"

#include <cmath>

#include "Fonts.h"
#include "Palette.h"

namespace ovrin
{
namespace
{
    juce::Rectangle<float> nonNegative (juce::Rectangle<float> r)
    {
        return { r.getX(), r.getY(), std::max (0.0f, r.getWidth()), std::max (0.0f, r.getHeight()) };
    }

    juce::Path roundedRectangle (juce::Rectangle<float> r, float cornerSize)
    {
        juce::Path p;
        p.addRoundedRectangle (nonNegative (r), std::max (0.0f, cornerSize));
        return p;
    }

    juce::Path circle (juce::Point<float> centre, float radius)
    {
        juce::Path p;
        p.addEllipse (centre.x - radius, centre.y - radius, radius * 2.0f, radius * 2.0f);
        return p;
    }

    // As the framework's float colours do it, so the texture matches Colour::fromFloatRGBA.
    juce::uint8 channel (float value)
    {
        // Clamping comes before the conversion, since a value outside 0 to 255 would wrap around
        // in the byte.
        return (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, value) * 255.0f);
    }

    // The framework's blur needs a radius of at least one; tiny knobs would round theirs to zero.
    void dropShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
    {
        juce::DropShadow (colour, std::max (1, radius), offset).drawForPath (g, path);
    }
} // namespace

void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, juce::Colour fill)
{
    // Geometry that is not finite draws nothing: the framework's renderer overflows on it.
    if (! r.isFinite())
        return;

    r = nonNegative (r);
    const auto inner = roundedRectangle (r, cornerSize);
    // The rim's path lies one unit outside the box and its stroke is two wide, so the rim covers
    // the band from the box's edge to two units beyond it. Callers need that margin around r.
    const auto outer = roundedRectangle (r.expanded (1.0f), cornerSize + 1.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.8f),
                                             r.getTopLeft(),
                                             juce::Colours::white.withAlpha (0.28f),
                                             r.getBottomRight(),
                                             false));
    g.strokePath (outer, juce::PathStrokeType (2.0f));

    g.setColour (fill);
    g.fillPath (inner);

    // The clip keeps the inner shadow inside the well; the saved state restores the caller's clip
    // on return.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (inner);

    // The inner shadow is the drop shadow of a frame with a well-shaped hole. Even-odd filling
    // makes the second outline cut that hole. The 60 unit border exceeds the blur of 14 plus the
    // offset of 6, so the frame's outer edge casts nothing into the well.
    juce::Path frame;
    frame.addRectangle (r.expanded (60.0f));
    frame.addPath (inner);
    frame.setUsingNonZeroWinding (false);
    juce::DropShadow (juce::Colours::black, 14, { 3, 6 }).drawForPath (g, frame);
}

void drawMetalPlate (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, float textureScale, int seed)
{
    if (! r.isFinite())
        return;

    r = nonNegative (r);
    const auto plate = roundedRectangle (r, cornerSize);

    // Two shadows are layered: a wide, soft one for height and a tight one that anchors the edge.
    // Both must precede the plate, which covers their middle.
    juce::DropShadow (juce::Colours::black.withAlpha (0.8f), 22, { 4, 10 }).drawForPath (g, plate);
    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 4, { 1, 2 }).drawForPath (g, plate);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plate);

        // The texture is generated again on each call, at a cost that grows with the plate's area
        // and the square of textureScale. A fixed seed keeps the grain still between repaints of
        // the same size.
        const auto texture = makeBrushedTexture (juce::roundToInt (r.getWidth() * textureScale),
                                                 juce::roundToInt (r.getHeight() * textureScale),
                                                 palette.plate,
                                                 seed);
        g.drawImage (texture, r, juce::RectanglePlacement::stretchToFit);

        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f),
                                                 r.getX(),
                                                 r.getY(),
                                                 juce::Colours::black.withAlpha (0.22f),
                                                 r.getX(),
                                                 r.getBottom(),
                                                 false));
        g.fillRect (r);
    }

    // The gradient's end sits 0.6 heights to the right, so the light falls the same way on
    // plates of any width.
    const auto bevel = roundedRectangle (r.reduced (1.5f), cornerSize);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.45f),
                                             r.getX(),
                                             r.getY(),
                                             juce::Colours::black.withAlpha (0.7f),
                                             r.getX() + 0.6f * r.getHeight(),
                                             r.getBottom(),
                                             false));
    g.strokePath (bevel, juce::PathStrokeType (3.0f));

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.strokePath (plate, juce::PathStrokeType (0.8f));
}

juce::Image makeBrushedTexture (int width, int height, juce::Colour base, int seed)
{
    width = std::max (1, width);
    height = std::max (1, height);

    // The image is not cleared, because the loops below write every pixel.
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    juce::Random random (seed);
    std::vector<float> streak ((size_t) width);

    const auto red = base.getFloatRed();
    const auto green = base.getFloatGreen();
    const auto blue = base.getFloatBlue();

    // Each row draws one number for its tone, then width numbers for the streak, then width for
    // the grain. Adding, removing or reordering a draw changes the whole texture for a given seed.
    for (int y = 0; y < height; ++y)
    {
        const auto e = random.nextFloat();
        auto s = 0.0f;

        for (auto& value : streak)
        {
            // A low-pass filter moves s 4% of the way towards fresh noise at each pixel, which
            // smears the noise into horizontal streaks. As s starts at zero and the noise spans
            // -0.5 to 0.5, it stays in that range.
            s += (random.nextFloat() - 0.5f - s) * 0.04f;
            value = s;
        }

        auto* line = pixels.getLinePointer (y);

        for (int x = 0; x < width; ++x)
        {
            const auto f = random.nextFloat();
            // The streak dominates, the row tone adds at most 0.0175 either way and the grain
            // 0.007. All three channels get the same offset, so the brightness varies by less than
            // 0.2 around the base.
            const auto d = streak[(size_t) x] * 0.35f + (e - 0.5f) * 0.035f + (f - 0.5f) * 0.014f;
            // The step between pixels comes from the image, as its pixels may be padded beyond
            // three bytes.
            reinterpret_cast<juce::PixelRGB*> (line + x * pixels.pixelStride)->setARGB (255, channel (red + d), channel (green + d), channel (blue + d));
        }
    }

    return image;
}

void drawKnob (juce::Graphics& g, juce::Point<float> c, float r, float a, bool withWell)
{
    if (! c.isFinite())
        return;

    // A pointer angle that is not finite would put the bars nowhere: they rest upright instead.
    if (! std::isfinite (a))
        a = 0.0f;

    r = std::max (0.0f, r);

    // The well spans 3 by 2.45 radii around the centre, plus its rim, so a knob with a well needs
    // far more room than its radius suggests. The skirt, at 1.18 radii, just fits its height.
    if (withWell)
        drawWell (g, { c.x - 1.5f * r, c.y - 1.225f * r, 3.0f * r, 2.45f * r }, 1.2f * r, juce::Colour (0xff0b0b0c));

    const auto skirt = circle (c, 1.18f * r);
    // Blur and offset scale with the knob: a radius of 40 gives a blur of 20 and an offset of 6,
    // 12.
    dropShadow (g, skirt, juce::Colours::black.withAlpha (0.9f), juce::roundToInt (0.5f * r), { juce::roundToInt (0.15f * r), juce::roundToInt (0.3f * r) });
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8d8d90), c.x - r, c.y - r, juce::Colour (0xff202022), c.x + r, c.y + r, false));
    g.fillPath (skirt);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.strokePath (skirt, juce::PathStrokeType (0.7f));

    const auto cap = circle (c, r);
    // The highlight point is shared by the cap's radial gradient and the glint drawn near the end,
    // so both move together.
    const juce::Point<float> h { c.x - 0.38f * r, c.y - 0.42f * r };
    dropShadow (g, cap, juce::Colours::black.withAlpha (0.8f), juce::roundToInt (0.25f * r), { juce::roundToInt (0.08f * r), juce::roundToInt (0.15f * r) });

    juce::ColourGradient capFill (juce::Colour (0xffd6d6d4), h, juce::Colour (0xff151517), { c.x + 1.05f * r, c.y + 1.05f * r }, true);
    capFill.addColour (0.3, juce::Colour (0xff8e8e91));
    capFill.addColour (0.7, juce::Colour (0xff3c3c3f));
    g.setGradientFill (capFill);
    g.fillPath (cap);

    // Accumulated in single precision: the sixth ring falls just short of 0.95 and is drawn.
    g.setColour (juce::Colours::black.withAlpha (0.06f));

    for (float k = 0.25f; k < 0.95f; k += 0.14f)
        g.strokePath (circle (c, k * r), juce::PathStrokeType (0.5f));

    for (const auto barAngle : { a, a + juce::MathConstants<float>::halfPi })
    {
        juce::Path bar;
        bar.addRoundedRectangle (-0.675f * r, -0.19f * r, 1.35f * r, 0.38f * r, 0.114f * r);
        // The bar is built around the origin, so it has to be rotated before it is moved to the
        // centre.
        bar.applyTransform (juce::AffineTransform::rotation (barAngle).translated (c));

        // n is the unit normal across the bar. Flipping it when it points to the upper left keeps
        // the pale edge at the lower right however far the knob is turned: at angle 0 the two
        // normals are down and, once flipped, right.
        juce::Point<float> n { -std::sin (barAngle), std::cos (barAngle) };

        if (n.x + n.y < 0.0f)
            n = -n;

        juce::ColourGradient barFill (juce::Colour (0xff030303), c - n * (0.19f * r), juce::Colour (0xff9a9a9c), c + n * (0.19f * r), false);
        barFill.addColour (0.55, juce::Colour (0xff1a1a1b));
        g.setGradientFill (barFill);
        g.fillPath (bar);
    }

    // The hub is as wide as the bars are thick and hides the seam where the second bar crosses the
    // first.
    g.setColour (juce::Colour (0xff030303));
    g.fillPath (circle (c, 0.19f * r));

    // The glint ends about 0.97 radii from the centre, so it stays on the cap without a clip.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.45f), h, juce::Colours::transparentWhite, { h.x + 0.4f * r, h.y }, true));
    g.fillPath (circle (h, 0.4f * r));

    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.strokePath (cap, juce::PathStrokeType (0.8f));
}

void drawEmbossedText (juce::Graphics& g,
                       const juce::String& text,
                       juce::Rectangle<float> area,
                       float fontSize,
                       juce::Justification justification,
                       float alpha,
                       bool bold)
{
    if (! area.isFinite())
        return;

    g.setFont (bold ? textFontBold (fontSize) : textFont (fontSize));

    // The shadow takes 60% of the text's alpha, so both fade together, and it goes first so that
    // the ink lies on top.
    g.setColour (juce::Colours::black.withAlpha (alpha * 0.6f));
    g.drawText (text, area.translated (0.0f, 1.0f), justification, false);

    g.setColour (palette.ink.withAlpha (alpha));
    g.drawText (text, area, justification, false);
}

void drawGlass (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (! r.isFinite())
        return;

    r = nonNegative (r);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.055f),
                                             r.getX(),
                                             r.getY(),
                                             juce::Colours::transparentWhite,
                                             r.getX() + 1.6f * r.getHeight(),
                                             r.getBottom(),
                                             false));
    // Past the line through the gradient's end, square to it, the sheen is transparent: at the top
    // that line is 1.6 h + h / 1.6 from the left edge.
    g.fillRect (r.withWidth (juce::jmin (r.getWidth(), std::ceil (2.225f * r.getHeight()) + 1.0f)));

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawRect (r, 1.5f);
}
} // namespace ovrin
