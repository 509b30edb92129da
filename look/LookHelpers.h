#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrin
{
/** A round lamp with a rim, lit from level 0 (off) to 1 (fully lit). */
void drawLamp (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float level);

/** Nine ticks around a rotary slider between the two angles, every second one labelled unless
    the slider has "ovrinNoNumbers".
*/
void drawRotaryScale (juce::Graphics& g,
                      juce::Point<float> centre,
                      float radius,
                      float startAngle,
                      float endAngle,
                      juce::Slider& slider);

/** A scale label: two significant digits from 100 on, thousands as "k", a "+" on the positive
    side of a signed scale.
*/
juce::String formatScaleValue (double value, bool signedScale);

/** Reduces an image to the target size, halving first while it is twice as large, so that large
    pictures shrink cleanly.
*/
juce::Image downscaleImage (juce::Image image, int targetWidth, int targetHeight);

/** True when the component's property set holds the key, whatever its value. */
bool hasProperty (const juce::Component& component, const juce::Identifier& key);

/** The ticks of a slider's scale are signed when its range spans zero. */
bool isSignedScale (const juce::Slider& slider);
} // namespace ovrin
