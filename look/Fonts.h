#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrin
{
/** Oswald: SemiBold when bold, else Medium. */
juce::Font screenFont (float height, bool bold);

/** Inter: weight 600 when bold, else 500. */
juce::Font uiFont (float height, bool bold);

/** Inter 500 at 0.92 of the size, for running text. */
juce::Font textFont (float size);

/** Inter 600 at 0.92 of the size. */
juce::Font textFontBold (float size);

/** Poppins Regular. */
juce::Font blurbFont (float height);

/** The embedded typefaces, created on first use and kept for the life of the process; null only
    when the program was built without its resources.
*/
juce::Typeface::Ptr oswaldMediumTypeface();
juce::Typeface::Ptr oswaldSemiBoldTypeface();
juce::Typeface::Ptr interMediumTypeface();
juce::Typeface::Ptr interSemiBoldTypeface();
juce::Typeface::Ptr poppinsRegularTypeface();
} // namespace ovrin
