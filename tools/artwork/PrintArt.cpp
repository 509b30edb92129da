#include "PrintArt.h"
#include "ArtFonts.h"

namespace ovrinplayer::artwork
{
juce::Path textPath (const juce::String& text, const juce::String& fontFile, float height, float tracking, juce::Rectangle<float> area, juce::Justification justification)
{
    auto font = artFont (fontFile, height);
    font.setExtraKerningFactor (tracking);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    juce::Path path;
    glyphs.createPath (path);

    if (path.isEmpty())
        return path;

    // Place by the letters' ink, so centring does not depend on the typeface's line spacing.
    auto ink = path.getBounds();
    const auto placed = justification.appliedToRectangle (ink, area);
    path.applyTransform (juce::AffineTransform::translation (placed.getX() - ink.getX(), placed.getY() - ink.getY()));
    return path;
}
} // namespace ovrinplayer::artwork
