/*
 * Turns font files embedded in the binary into typefaces and hands out fonts of a requested
 * height. Each font function picks a typeface, by weight where it offers one, and passes it to
 * fontFor, which falls back to a system font when the typeface is missing.
 */
#include "Fonts.h"

#include <BinaryData.h>

namespace ovrin
{
namespace
{
    juce::Typeface::Ptr typefaceFromResource (const char* resourceName)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (resourceName, size);

        // A null result is what makes fontFor choose the fallback.
        if (data == nullptr || size <= 0)
            return nullptr;

        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    juce::Font fontFor (const juce::Typeface::Ptr& typeface, float height)
    {
        // Without the typeface the text still shows, in the system's sans-serif.
        if (typeface == nullptr)
            return juce::Font (height);

        return juce::Font (typeface).withHeight (height);
    }
} // namespace

juce::Typeface::Ptr oswaldMediumTypeface()
{
    // Created on the first call and shared by later ones. A failed load is kept too, so a null
    // typeface is not tried again.
    static const juce::Typeface::Ptr typeface = typefaceFromResource ("Oswald500_ttf");
    return typeface;
}

juce::Typeface::Ptr oswaldSemiBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromResource ("Oswald600_ttf");
    return typeface;
}

juce::Typeface::Ptr interMediumTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromResource ("Inter500_ttf");
    return typeface;
}

juce::Typeface::Ptr interSemiBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromResource ("Inter600_ttf");
    return typeface;
}

juce::Typeface::Ptr poppinsRegularTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromResource ("PoppinsRegular_ttf");
    return typeface;
}

juce::Font screenFont (float height, bool bold)
{
    // The height is used as given, unlike in textFont.
    return fontFor (bold ? oswaldSemiBoldTypeface() : oswaldMediumTypeface(), height);
}

juce::Font uiFont (float height, bool bold)
{
    return fontFor (bold ? interSemiBoldTypeface() : interMediumTypeface(), height);
}

juce::Font textFont (float size)
{
    // The size is scaled down before it becomes a height: 20 gives 18.4.
    return fontFor (interMediumTypeface(), size * 0.92f);
}

juce::Font textFontBold (float size)
{
    // Same factor as textFont, so both weights have equal height at one size.
    return fontFor (interSemiBoldTypeface(), size * 0.92f);
}

juce::Font blurbFont (float height)
{
    return fontFor (poppinsRegularTypeface(), height);
}
} // namespace ovrin
