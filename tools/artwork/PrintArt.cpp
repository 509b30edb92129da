/*
 * Turns a line of text into outlines seated in a rectangle. The glyphs are first laid out at the
 * origin, then one shift, measured from the ink of the whole line, moves them into the area.
 * textPath merges the line into one path and textGlyphs keeps the letters apart, yet both go
 * through the same two helpers, so equal arguments give matching positions.
 */
#include "PrintArt.h"
#include "ArtFonts.h"

namespace ovrinplayer::artwork
{
namespace
{
    juce::GlyphArrangement arrange (const juce::String& text, const juce::String& fontFile, float height, float tracking)
    {
        auto font = artFont (fontFile, height);
        font.setExtraKerningFactor (tracking);

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return glyphs;
    }

    // Placed by the letters' ink, so centring does not depend on the typeface's line spacing.
    juce::AffineTransform placement (const juce::Path& ink, juce::Rectangle<float> area, juce::Justification justification)
    {
        const auto bounds = ink.getBounds();
        const auto placed = justification.appliedToRectangle (bounds, area);
        return juce::AffineTransform::translation (placed.getX() - bounds.getX(), placed.getY() - bounds.getY());
    }
} // namespace

juce::Path textPath (const juce::String& text, const juce::String& fontFile, float height, float tracking, juce::Rectangle<float> area, juce::Justification justification)
{
    const auto glyphs = arrange (text, fontFile, height, tracking);

    juce::Path path;
    glyphs.createPath (path);

    // Empty or blank text has no ink to measure, so the empty path goes back before placement.
    if (path.isEmpty())
        return path;

    path.applyTransform (placement (path, area, justification));
    return path;
}

std::vector<juce::Path> textGlyphs (const juce::String& text, const juce::String& fontFile, float height, float tracking, juce::Rectangle<float> area, juce::Justification justification)
{
    auto glyphs = arrange (text, fontFile, height, tracking);

    juce::Path whole;
    glyphs.createPath (whole);

    std::vector<juce::Path> letters;

    if (whole.isEmpty())
        return letters;

    // Measured once on the whole line: justifying each letter by itself would pile them all up in
    // the same spot.
    const auto t = placement (whole, area, justification);

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        juce::Path letter;
        glyphs.getGlyph (i).createPath (letter);

        // A space has no outline and is dropped, so a letter's index here can differ from its
        // index in the text.
        if (! letter.isEmpty())
        {
            letter.applyTransform (t);
            letters.push_back (std::move (letter));
        }
    }

    return letters;
}
} // namespace ovrinplayer::artwork
