/*
 * Checks that the embedded typefaces load and that the font helpers use them at the intended
 * height. Typefaces are compared by name, style and pointer, and the fonts then by the size of
 * their glyph outlines and text widths, so nothing here depends on rasterised pixels.
 */
#include <look/Fonts.h>

#include <gtest/gtest.h>

namespace
{
float widthOf (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

juce::Rectangle<float> inkBounds (const juce::Font& font, const juce::String& text)
{
    // The outlines are measured as a path. The baseline sits at y = 0, so ink above it has
    // negative y and only the size of the result is meaningful to the callers.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds();
}

TEST (Fonts, EmbeddedTypefacesLoadWithTheirOwnNamesAndStyles)
{
    const struct
    {
        juce::Typeface::Ptr typeface;
        const char* family;
    } cases[] = {
        { ovrin::oswaldMediumTypeface(), "Oswald" },
        { ovrin::oswaldSemiBoldTypeface(), "Oswald" },
        { ovrin::interMediumTypeface(), "Inter" },
        { ovrin::interSemiBoldTypeface(), "Inter" },
        { ovrin::poppinsRegularTypeface(), "Poppins" },
    };

    for (const auto& c : cases)
    {
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE (c.typeface, nullptr) << c.family;
        EXPECT_TRUE (c.typeface->getName().startsWith (c.family)) << c.typeface->getName();
    }

    // Created once: later calls hand out the same typeface.
    EXPECT_EQ (ovrin::oswaldMediumTypeface().get(), cases[0].typeface.get());

    // The two weights share a family name, so the name check above cannot tell them apart; the
    // style can.
    EXPECT_NE (ovrin::oswaldMediumTypeface()->getStyle(), ovrin::oswaldSemiBoldTypeface()->getStyle());
    EXPECT_NE (ovrin::interMediumTypeface()->getStyle(), ovrin::interSemiBoldTypeface()->getStyle());
}

TEST (Fonts, HelpersDrawRealGlyphsInTheirTypefaces)
{
    // Has capitals, ascenders, a descender and digits, so its ink spans most of the font's height.
    const juce::String sample ("Hamburgefonstiv 0123");

    const struct
    {
        juce::Font font;
        juce::Typeface::Ptr typeface;
        // The two text helpers scale the requested size by 0.92, so 20 becomes 18.4; the others
        // keep it.
        float height;
    } cases[] = {
        { ovrin::screenFont (20.0f, false), ovrin::oswaldMediumTypeface(), 20.0f },
        { ovrin::screenFont (20.0f, true), ovrin::oswaldSemiBoldTypeface(), 20.0f },
        { ovrin::uiFont (20.0f, false), ovrin::interMediumTypeface(), 20.0f },
        { ovrin::uiFont (20.0f, true), ovrin::interSemiBoldTypeface(), 20.0f },
        { ovrin::textFont (20.0f), ovrin::interMediumTypeface(), 18.4f },
        { ovrin::textFontBold (20.0f), ovrin::interSemiBoldTypeface(), 18.4f },
        { ovrin::blurbFont (20.0f), ovrin::poppinsRegularTypeface(), 20.0f },
    };

    for (const auto& c : cases)
    {
        // Pointer equality shows that the helper uses the shared embedded instance and not a font
        // looked up by name.
        EXPECT_EQ (c.font.getTypefacePtr().get(), c.typeface.get()) << c.typeface->getName();
        EXPECT_NEAR (c.font.getHeight(), c.height, 1.0e-4f);

        // Real outlines, about as tall as the font: the embedded data was parsed, not replaced.
        const auto bounds = inkBounds (c.font, sample);
        // For a height of 20 the ink must be between 10 and 30 tall and the text more than 80
        // wide.
        EXPECT_GT (bounds.getHeight(), c.height * 0.5f) << c.typeface->getName();
        EXPECT_LT (bounds.getHeight(), c.height * 1.5f) << c.typeface->getName();
        EXPECT_GT (widthOf (c.font, sample), c.height * 4.0f) << c.typeface->getName();
    }

    // The condensed display face is narrower than the text face; bold is wider than regular.
    EXPECT_LT (widthOf (ovrin::screenFont (20.0f, false), sample), widthOf (ovrin::uiFont (20.0f, false), sample) * 0.85f);
    EXPECT_GT (widthOf (ovrin::screenFont (20.0f, true), sample), widthOf (ovrin::screenFont (20.0f, false), sample));
    EXPECT_GT (widthOf (ovrin::uiFont (20.0f, true), sample), widthOf (ovrin::uiFont (20.0f, false), sample));
}
} // namespace
