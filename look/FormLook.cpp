/*
 * Translates shared palette colours into a form's own by exact match, so an altered alpha yields
 * ink.
 */
#include "FormLook.h"

#include "Palette.h"

namespace ovrin
{
juce::Colour FormLook::formColour (juce::Colour paletteColour) const
{
    if (paletteColour == palette.accent)
        return accent;

    if (paletteColour == palette.alert)
        return alert;

    if (paletteColour == palette.muted)
        return muted;

    return ink;
}
} // namespace ovrin
