/*
 * Draws a small key in one of three ways, chosen at each paint from the look in force and the
 * button's state. When the look is a FormLook, it receives the whole job and lampColour, fontSize
 * and glyph go unused. Otherwise the well, face, inner light and finally the text or glyph are
 * painted over each other.
 */
#include "LitButton.h"

#include "Fonts.h"
#include "FormLook.h"
#include "Painters.h"
#include "Palette.h"

namespace ovrin
{
// Without keyboard focus, a click leaves the focus where it was.
LitButton::LitButton (const juce::String& buttonText)
    : juce::Button (buttonText)
    , lampColour (palette.accent)
{
    setButtonText (buttonText);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void LitButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();

    if (auto* form = dynamic_cast<FormLook*> (&getLookAndFeel()))
    {
        form->drawButton (g, *this, on, highlighted, down);
        return;
    }

    const auto b = getLocalBounds().toFloat().reduced (1.0f);
    drawWell (g, b, 3.0f, juce::Colour (0xff050505));

    // The face sits 2 inside the well and moves down by 1 while pressed.
    const juce::Rectangle<float> f (b.getX() + 2.0f,
                                    b.getY() + 2.0f + (down ? 1.0f : 0.0f),
                                    juce::jmax (0.0f, b.getWidth() - 4.0f),
                                    juce::jmax (0.0f, b.getHeight() - 4.0f));

    // Too small for a face: the well alone.
    if (f.isEmpty())
        return;

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff3a3a3d), f.getY(), juce::Colour (0xff17171a), f.getBottom()));
    g.fillRoundedRectangle (f, 2.5f);

    if (highlighted && ! on)
    {
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.fillRoundedRectangle (f, 2.5f);
    }

    juce::Colour glyphColour;

    if (on)
    {
        // A radial fade from the centre, reaching zero at the right edge.
        g.setGradientFill (juce::ColourGradient (lampColour.withAlpha (0.28f),
                                                 f.getCentre(),
                                                 lampColour.withAlpha (0.0f),
                                                 { f.getRight(), f.getCentreY() },
                                                 true));
        g.fillRoundedRectangle (f, 2.5f);
        glyphColour = lampColour;
    }
    else
    {
        glyphColour = palette.muted.withAlpha (isEnabled() ? 0.9f : 0.35f);
    }

    const auto s = juce::jmin (f.getWidth(), f.getHeight()) * 0.3f;
    const auto centre = f.getCentre();
    g.setColour (glyphColour);

    if (glyph == powerGlyph)
    {
        juce::Path arc;
        // Angles run clockwise from the top, so starting at 0.7 and ending 0.7 short of a full
        // turn leaves a gap there for the upright bar.
        arc.addCentredArc (centre.x, centre.y + 0.1f * s, s, s, 0.0f, 0.7f, juce::MathConstants<float>::twoPi - 0.7f, true);
        g.strokePath (arc, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.drawLine (centre.x, centre.y - 1.15f * s, centre.x, centre.y + 0.1f * s, 1.5f);
        return;
    }

    auto size = fontSize;

    // Keeps the letter inside low keys: a face 16 high gives 12 in place of the default 15.
    if (glyph == letterSGlyph)
        size = juce::jmin (size, f.getHeight() * 0.75f);

    g.setFont (textFontBold (size));
    g.drawText (glyph == letterSGlyph ? juce::String ("S") : getButtonText(), f, juce::Justification::centred, false);
}
} // namespace ovrin
