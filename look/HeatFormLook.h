#pragma once

#include "FormLook.h"

namespace ovrin
{
/** The player's form look: a light, warm-grey plate with a fine grain and four corner screws,
    cream-and-yellow push buttons and dark text. A text button with the property "ovrinLink"
    (its value the font height) is drawn as a bare text link.
*/
class HeatFormLook : public FormLook
{
public:
    HeatFormLook();

    void drawButtonBackground (juce::Graphics&,
                               juce::Button&,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPanel (juce::Graphics&, juce::Rectangle<float> area, juce::Rectangle<float> plate) override;
    void drawTitle (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Justification) override;
    void drawField (juce::Graphics&, juce::Rectangle<float> area) override;
    void drawButton (juce::Graphics&, juce::Button&, bool on, bool highlighted, bool down) override;
};
} // namespace ovrin
