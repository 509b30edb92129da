#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrin
{
/** A recessed rounded box: a rim dark at the top left and light at the bottom right, the fill,
    and an inner shadow.
*/
void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, juce::Colour fill);

/** A brushed metal plate with its drop shadows and bevel; the texture has textureScale pixels
    per unit of r and comes from the seed.
*/
void drawMetalPlate (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize, float textureScale, int seed);

/** An opaque brushed-metal texture around the base colour; the same arguments always give the
    same pixels. Sizes below 1 become 1.
*/
juce::Image makeBrushedTexture (int width, int height, juce::Colour base, int seed);

/** A round knob with a cross grip turned by angle radians, optionally sitting in a well. */
void drawKnob (juce::Graphics& g, juce::Point<float> centre, float radius, float angle, bool withWell);

/** Text in warm ink with a dark shadow one pixel below it. */
void drawEmbossedText (juce::Graphics& g,
                       const juce::String& text,
                       juce::Rectangle<float> area,
                       float fontSize,
                       juce::Justification justification,
                       float alpha,
                       bool bold);

/** A faint sheen and a dark frame over a screen or list area. */
void drawGlass (juce::Graphics& g, juce::Rectangle<float> r);
} // namespace ovrin
