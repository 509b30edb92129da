/*
 * Paints lamps and rotary scales, and holds small helpers for scale text, image reduction and
 * slider properties. The scale asks once whether the slider's range is signed, then turns each
 * labelled position into a value and that value into text, so the labels follow the slider's own
 * range. Nothing is kept between calls, but the painting functions leave their last colour or fill
 * set on the graphics context.
 */
#include "LookHelpers.h"

#include "Fonts.h"
#include "Palette.h"

#include <cmath>

namespace ovrin
{
void drawLamp (juce::Graphics& g, juce::Point<float> c, float r, juce::Colour k, float v)
{
    const auto circle = [c] (float radius) { return juce::Rectangle<float> (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius); };

    // The halo reaches 3.4 radii, well outside the rim, so a lit lamp needs that much room in the
    // caller's clip.
    if (v > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (k.withAlpha (v * 0.65f), c, k.withAlpha (0.0f), c.translated (3.4f * r, 0.0f), true));
        g.fillEllipse (circle (3.4f * r));
    }

    g.setColour (juce::Colours::black);
    g.fillEllipse (circle (r + 1.2f));

    // An unlit lamp keeps about 29% of its brightness, as darker (2.4) divides each channel by
    // 3.4; the level blends from there up to the full colour.
    const auto base = k.darker (2.4f).interpolatedWith (k, v);
    g.setGradientFill (juce::ColourGradient (base.withMultipliedSaturation (1.1f),
                                             c.x - 0.3f * r,
                                             c.y - 0.3f * r,
                                             base.darker (0.5f),
                                             c.x + r,
                                             c.y + r,
                                             true));
    g.fillEllipse (circle (r));

    if (v > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (v * 0.55f), c, k.withAlpha (0.0f), c.translated (0.7f * r, 0.0f), true));
        g.fillEllipse (circle (0.8f * r));
    }

    // The glint stays on an unlit lamp at 0.35 opacity and rises to 0.65 at full level.
    g.setColour (juce::Colours::white.withAlpha (v * 0.3f + 0.35f));
    g.fillEllipse (juce::Rectangle<float> (0.7f * r, 0.5f * r).withCentre ({ c.x - 0.3f * r, c.y - 0.38f * r }));
}

void drawRotaryScale (juce::Graphics& g,
                      juce::Point<float> centre,
                      float r,
                      float startAngle,
                      float endAngle,
                      juce::Slider& slider)
{
    const auto signedScale = isSignedScale (slider);
    const auto fz = juce::jmax (r * 0.22f, 13.5f);
    const auto numbers = ! hasProperty (slider, "ovrinNoNumbers");
    // Angles run clockwise from twelve o'clock, hence sine for x and negated cosine for y.
    const auto at = [centre] (float distance, float angle) { return juce::Point<float> (centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle)); };

    for (int i = 0; i <= 8; ++i)
    {
        const auto a = startAngle + (endAngle - startAngle) * (float) i * 0.125f;
        const auto major = (i % 2) == 0;

        g.setColour (palette.ink.withAlpha (major ? 0.95f : 0.55f));
        g.drawLine (juce::Line<float> (at (0.67f * r, a), at ((major ? 0.77f : 0.73f) * r, a)), major ? 1.8f : 1.2f);

        if (major && numbers)
        {
            // The slider's own mapping supplies the value, so a skewed range is labelled with what
            // it reads at that angle.
            const auto label = formatScaleValue (slider.proportionOfLengthToValue ((double) i * 0.125), signedScale);
            const auto box = juce::Rectangle<float> (0.7f * r, fz).withCentre (at (0.9f * r, a));

            g.setFont (textFont (fz));
            g.setColour (juce::Colours::black.withAlpha (0.57f));
            g.drawText (label, box.translated (0.0f, 1.0f), juce::Justification::centred, false);
            g.setColour (palette.ink.withAlpha (0.95f));
            g.drawText (label, box, juce::Justification::centred, false);
        }
    }
}

juce::String formatScaleValue (double value, bool signedScale)
{
    if (! std::isfinite (value))
        return {};

    if (std::abs (value) >= 100.0)
    {
        // d is the unit of the second significant digit: 1234 gives 100 and becomes 1200, shown as
        // "1.2k". Rounding before the thousands test lets 996 become 1000 and read "1k".
        const auto d = std::pow (10.0, std::floor (std::log10 (std::abs (value))) - 1.0);
        value = std::round (value / d) * d;
    }

    auto text = std::abs (value) >= 1000.0 ? juce::String (value / 1000.0, 1) + "k"
                                           : juce::String (juce::roundToInt (value));
    text = text.replace (".0k", "k");

    if (signedScale && value > 0.0)
        text = "+" + text;

    return text;
}

juce::Image downscaleImage (juce::Image image, int targetWidth, int targetHeight)
{
    if (! image.isValid() || targetWidth <= 0 || targetHeight <= 0)
        return {};

    // Both sides must be at least double, so neither falls below its target here: 1000 pixels
    // aimed at 120 go through 500, 250 and 125 before the final step.
    while (image.getWidth() >= 2 * targetWidth && image.getHeight() >= 2 * targetHeight)
        image = image.rescaled (image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);

    return image.rescaled (targetWidth, targetHeight, juce::Graphics::highResamplingQuality);
}

bool hasProperty (const juce::Component& component, const juce::Identifier& key)
{
    return component.getProperties().contains (key);
}

bool isSignedScale (const juce::Slider& slider)
{
    // Both comparisons are strict, so a range of -24 to 0 counts as unsigned.
    return slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
}
} // namespace ovrin
