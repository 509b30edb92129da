/*
 * Paints a light plate, title, recessed fields and push buttons in layers, where later fills cover
 * earlier ones. Buttons arrive by two routes: a juce::TextButton comes through
 * drawButtonBackground and then drawButtonText, while a button that paints itself calls drawButton
 * for face and label together. Both routes end in the same two local helpers with the same 3-unit
 * inset, so the two kinds match. The constructor replaces colours set by the base classes, and
 * Info reads those members for its own text on the plate.
 */
#include "HeatFormLook.h"

#include "Fonts.h"
#include "LookHelpers.h"
#include "Palette.h"

#include <cmath>

namespace ovrin
{
namespace
{
    // Shadows use r while the face uses q, so the glow stays in place when a pressed key moves.
    // The callers' inset of 3 leaves room for that 1-unit move inside the button's bounds.
    void drawFormButton (juce::Graphics& g, juce::Rectangle<float> r, bool on, bool highlighted, bool down, bool enabled)
    {
        juce::Path p;
        p.addRoundedRectangle (r, 5.0f);

        if (! down)
            juce::DropShadow (juce::Colours::black.withAlpha (0.35f), 5, { 1, 2 }).drawForPath (g, p);

        // The glow has no offset, so it spreads evenly round the key; a disabled key gets none
        // even when on.
        if (on && enabled)
            juce::DropShadow (palette.accent.withAlpha (0.55f), 9, {}).drawForPath (g, p);

        const auto q = down ? r.translated (0.0f, 1.0f) : r;
        auto topColour = on ? juce::Colour (0xffffd84a) : juce::Colour (0xffeaebe8);
        auto bottomColour = on ? juce::Colour (0xffe9b300) : juce::Colour (0xffc3c4c0);

        // Disabling greys the face through its saturation; the label fades through its alpha
        // instead.
        if (! enabled)
        {
            topColour = topColour.withMultipliedSaturation (0.3f);
            bottomColour = bottomColour.withMultipliedSaturation (0.3f);
        }

        g.setGradientFill (juce::ColourGradient::vertical (topColour, q.getY(), bottomColour, q.getBottom()));
        g.fillRoundedRectangle (q, 5.0f);

        if (highlighted && ! down)
        {
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.fillRoundedRectangle (q, 5.0f);
        }

        // Inset by the corner radius of 5 at both ends, so the highlight does not run past the
        // rounded corners.
        g.setColour (juce::Colours::white.withAlpha (on ? 0.6f : 0.75f));
        g.drawLine (q.getX() + 5.0f, q.getY() + 1.5f, q.getRight() - 5.0f, q.getY() + 1.5f, 1.0f);

        g.setColour (on ? juce::Colour (0xffa27f00) : juce::Colour (0xff6e6f6d));
        g.drawRoundedRectangle (q.reduced (0.5f), 5.0f, 1.0f);
    }

    // Shifts by the same 1 unit as the face when pressed, so label and key move as one.
    void drawFormButtonText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, bool on, bool down, bool enabled)
    {
        g.setFont (uiFont (13.0f, true));
        g.setColour ((on ? juce::Colour (0xff3a2c00) : juce::Colour (0xff303132)).withAlpha (enabled ? 1.0f : 0.4f));
        g.drawText (text, down ? r.translated (0.0f, 1.0f) : r, juce::Justification::centred, false);
    }
} // namespace

// The base constructors run first, so these assignments win. Popup menus keep the dark background
// set by LookAndFeel, which is why their text is white here and not the dark ink.
HeatFormLook::HeatFormLook()
{
    ink = juce::Colour (0xff2b2c2d);
    muted = juce::Colour (0xff6f7071);
    accent = juce::Colour (0xff8f6c00);
    alert = juce::Colour (0xffb83224);

    setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    setColour (juce::PopupMenu::highlightedTextColourId, palette.accent);
}

// A link has no face; JUCE calls drawButtonText next, and that draws it.
void HeatFormLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    if (hasProperty (button, "ovrinLink"))
        return;

    drawFormButton (g, button.getLocalBounds().toFloat().reduced (3.0f), button.getToggleState(), highlighted, down, button.isEnabled());
}

juce::Font HeatFormLook::getTextButtonFont (juce::TextButton&, int)
{
    return uiFont (13.0f, true);
}

void HeatFormLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (hasProperty (button, "ovrinLink"))
    {
        const auto size = (float) (double) button.getProperties()["ovrinLink"];
        const auto b = button.getLocalBounds().toFloat();

        g.setFont (uiFont (size, true));
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawText (button.getButtonText(), b.translated (0.0f, 0.8f), juce::Justification::centred, false);
        g.setColour (highlighted ? juce::Colour (0xffffd84a) : palette.accent);
        g.drawText (button.getButtonText(), b, juce::Justification::centred, false);
        return;
    }

    drawFormButtonText (g, button.getButtonText(), button.getLocalBounds().toFloat().reduced (3.0f), button.getToggleState(), down, button.isEnabled());
}

void HeatFormLook::drawButton (juce::Graphics& g, juce::Button& button, bool on, bool highlighted, bool down)
{
    const auto r = button.getLocalBounds().toFloat().reduced (3.0f);
    drawFormButton (g, r, on, highlighted, down, button.isEnabled());
    drawFormButtonText (g, button.getButtonText(), r, on, down, button.isEnabled());
}

void HeatFormLook::drawPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<float> plate)
{
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRect (area);

    juce::Path p;
    p.addRoundedRectangle (plate, 10.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 22, { 0, 8 }).drawForPath (g, p);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffdedfdd), plate.getTopLeft(), juce::Colour (0xffbdbfbe), plate.getBottomRight(), false));
    g.fillPath (p);

    // One speck per 9 square units: a 580 by 300 plate gets 174000 / 9 = 19333. An empty plate
    // gives 0 and skips the grain.
    const auto dots = (int) (plate.getHeight() * plate.getWidth() / 9.0f);

    if (dots > 0)
    {
        // The clip keeps specks inside the rounded corners and ends with this block, so the
        // outline and screws are drawn without it.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (p);
        // A fixed seed repeats the same grain on each redraw; reordering the random calls below
        // would change the pattern.
        juce::Random random (19);

        for (int i = 0; i < dots; ++i)
        {
            const auto colour = random.nextBool() ? juce::Colours::white : juce::Colours::black;
            const auto alpha = random.nextFloat() * 0.03f + 0.035f;
            const auto y = plate.getY() + random.nextFloat() * plate.getHeight();
            const auto x = plate.getX() + random.nextFloat() * plate.getWidth();
            g.setColour (colour.withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (x, y, 1.0f, 1.0f));
        }
    }

    g.setColour (juce::Colour (0xff8a8c8b));
    g.drawRoundedRectangle (plate.reduced (0.5f), 10.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.drawLine (plate.getX() + 10.0f, plate.getY() + 1.5f, plate.getRight() - 10.0f, plate.getY() + 1.5f, 1.0f);

    // Each screw is built from the bottom up: offset shadow, head, then socket.
    for (const auto x : { plate.getX() + 14.0f, plate.getRight() - 14.0f })
        for (const auto y : { plate.getY() + 14.0f, plate.getBottom() - 14.0f })
        {
            g.setColour (juce::Colours::black.withAlpha (0.25f));
            g.fillEllipse (x - 5.5f + 0.8f, y - 5.5f + 1.2f, 11.0f, 11.0f);

            const juce::Rectangle<float> head (x - 5.5f, y - 5.5f, 11.0f, 11.0f);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff2f2f2), head.getTopLeft(), juce::Colour (0xff7e7f80), head.getBottomRight(), false));
            g.fillEllipse (head);

            juce::Path socket;

            // Six corners, 60 degrees apart on a circle of radius 2.4, make a hexagonal socket.
            for (int i = 0; i < 6; ++i)
            {
                const auto angle = (float) i * juce::MathConstants<float>::twoPi / 6.0f;
                const juce::Point<float> corner (x + 2.4f * std::cos (angle), y + 2.4f * std::sin (angle));

                if (i == 0)
                    socket.startNewSubPath (corner);
                else
                    socket.lineTo (corner);
            }

            socket.closeSubPath();
            g.setColour (juce::Colour (0xff303132));
            g.fillPath (socket);
        }
}

void HeatFormLook::drawTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    auto font = uiFont (20.0f, true);
    // The width at height 20 sets the scale: text 300 wide in an area of 240 is drawn at 20 * 240
    // / 300 = 16.
    const auto textWidth = font.getStringWidthFloat (text);

    // A title that would not fit shrinks so that it stays on one line.
    if (textWidth > area.getWidth() && textWidth > 0.0f)
        font = uiFont (20.0f * juce::jmax (0.0f, area.getWidth()) / textWidth, true);

    g.setFont (font);
    // The light copy, 1 lower, goes first so that the dark text covers it and looks engraved.
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.drawText (text, area.translated (0.0f, 1.0f), justification, false);
    g.setColour (juce::Colour (0xff3a3b3c));
    g.drawText (text, area, justification, false);
}

void HeatFormLook::drawField (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (0xfff3f4f2));
    g.fillRoundedRectangle (area, 4.0f);

    {
        // The inner shadow is clear from 7 units down, and the clip keeps its square fill inside
        // the rounded corners.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (area, 4.0f);
        g.reduceClipRegion (rounded);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.16f), area.getY(), juce::Colours::transparentBlack, area.getY() + 7.0f));
        g.fillRect (area);
    }

    g.setColour (juce::Colour (0xff8c8e8d));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);

    // Lies half a unit below the field, outside area, as a lit lower lip.
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.drawLine (area.getX() + 4.0f, area.getBottom() + 0.5f, area.getRight() - 4.0f, area.getBottom() + 0.5f, 1.0f);
}
} // namespace ovrin
