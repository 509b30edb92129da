#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrin
{
/** A push or toggle button drawn as a small hardware key: a dark face sunk in a well, lit from
    inside while its toggle state is on, carrying its text or a glyph. Under a form look the
    look draws the whole button instead.
*/
class LitButton : public juce::Button
{
public:
    enum Glyph
    {
        textGlyph = 0,
        powerGlyph = 1,
        letterSGlyph = 2
    };

    explicit LitButton (const juce::String& buttonText);

    juce::Colour lampColour;
    float fontSize = 15.0f;
    int glyph = textGlyph;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LitButton)
};
} // namespace ovrin
