#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ovrinplayer::artwork
{
/** The outline of a line of text in one of the artwork typefaces, placed in an area with a
    justification, letters spaced by a fraction of the height. Outlines can be filled from any
    thread, unlike the typefaces they come from.
*/
juce::Path textPath (const juce::String& text, const juce::String& fontFile, float height, float tracking, juce::Rectangle<float> area, juce::Justification justification);

/** The same line as textPath places it, one outline per visible letter. */
std::vector<juce::Path> textGlyphs (const juce::String& text, const juce::String& fontFile, float height, float tracking, juce::Rectangle<float> area, juce::Justification justification);
} // namespace ovrinplayer::artwork
