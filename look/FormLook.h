#pragma once

#include "LookAndFeel.h"
#include "Palette.h"

namespace ovrin
{
/** The look of modal panels drawn as forms: a dimmed window with a plate carrying a title,
    text, fields and buttons. Buttons that find a FormLook in force hand it their whole drawing.
*/
class FormLook : public LookAndFeel
{
public:
    FormLook() = default;

    /** The dimmed background over area and the panel's plate. */
    virtual void drawPanel (juce::Graphics&, juce::Rectangle<float> area, juce::Rectangle<float> plate) = 0;

    /** A panel title on one line. */
    virtual void drawTitle (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Justification) = 0;

    /** A recessed box, for example for text. */
    virtual void drawField (juce::Graphics&, juce::Rectangle<float> area) = 0;

    /** A complete button, face and label. */
    virtual void drawButton (juce::Graphics&, juce::Button&, bool on, bool highlighted, bool down) = 0;

    /** The form's own colour for one of the palette's meaning colours: accent, alert and muted
        map to their members, anything else to ink.
    */
    juce::Colour formColour (juce::Colour paletteColour) const;

    juce::Colour ink { palette.ink };
    juce::Colour muted { palette.muted };
    juce::Colour accent { palette.accent };
    juce::Colour alert { palette.alert };
};
} // namespace ovrin
