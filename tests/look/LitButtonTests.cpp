/*
 * Checks the dark lit button in its toggle, enabled, hover and pressed states, and that a form
 * look takes over its drawing completely. Each test sets a state, takes a snapshot and compares it
 * with another state or with an expected picture painted by calling the drawing function directly.
 * State changes are made without notifications, and hover and press are set on the button without
 * a mouse.
 */
#include "LookTestSupport.h"

#include <look/HeatFormLook.h>
#include <look/LitButton.h>
#include <look/Painters.h>

#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace looktest;

class LitButtonTest : public testing::Test
{
protected:
    void SetUp() override { ovrintest::ensureMessageThread(); }
};

// The brightest pixel of the label, well inside the face.
float labelBrightness (const juce::Image& image)
{
    // The area fits a button of 120 x 40 only: it leaves out 20 px at each side and 8 above and
    // below, so the rim does not count.
    return maxBrightness (image, { 20, 8, 80, 24 });
}

TEST_F (LitButtonTest, LabelIsLitInTheLampColourAndDimmedWhenUnlitOrDisabled)
{
    ovrin::LitButton button ("HI");
    button.fontSize = 22.0f;
    // Far from grey and from amber, so a label or glow in this colour must come from the setting.
    // Green exceeds red by 192 and blue by 160, well over the limits of isGreen.
    button.lampColour = juce::Colour (0xff20e040);
    button.setSize (120, 40);

    const auto unlit = snapshot (button);
    button.setEnabled (false);
    const auto disabled = snapshot (button);
    button.setToggleState (true, juce::dontSendNotification);
    const auto litDisabled = snapshot (button);
    button.setEnabled (true);
    const auto lit = snapshot (button);

    // Unlit: grey text, fainter when disabled.
    const auto isGreen = [] (juce::Colour c) { return c.getGreen() - c.getRed() > 90 && c.getGreen() - c.getBlue() > 60; };
    EXPECT_EQ (countPixels (unlit, unlit.getBounds(), isGreen), 0);
    EXPECT_GT (labelBrightness (unlit), labelBrightness (disabled) + 30.0f);
    EXPECT_GT (labelBrightness (disabled), 45.0f) << "still readable";

    // Lit: the label in the lamp colour whether enabled or not, and a glow in the face.
    for (const auto* image : { &lit, &litDisabled })
    {
        EXPECT_GT (countPixels (*image, { 20, 8, 80, 24 }, [] (juce::Colour c) { return c.getGreen() > 200 && c.getRed() < 80; }), 10);
        // This point is on the face to the left of the short centred label, so extra green here is
        // glow and not text.
        EXPECT_GT (image->getPixelAt (30, 20).getGreen(), unlit.getPixelAt (30, 20).getGreen() + 15);
    }
}

TEST_F (LitButtonTest, PressingMovesFaceAndLabelOnePixelDownAndLeavesTheWell)
{
    for (const auto on : { false, true })
    {
        SCOPED_TRACE (on);
        ovrin::LitButton button ("PLAY");
        button.setToggleState (on, juce::dontSendNotification);
        button.setSize (100, 30);

        // A pressed button is also under the mouse.
        button.setState (juce::Button::buttonOver);
        const auto up = snapshot (button);
        button.setState (juce::Button::buttonDown);
        const auto down = snapshot (button);

        EXPECT_FALSE (samePixels (up, down));

        // The face spans (3, 3) to (97, 27) up and one row lower down.
        int mismatches = 0;

        // Each raised pixel is compared with the one a row lower in the pressed picture. The range
        // stays inside the face, because its edges blend with the well, which does not move.
        for (int y = 4; y < 26; ++y)
            for (int x = 5; x < 95; ++x)
                if (std::abs (brightness (up.getPixelAt (x, y)) - brightness (down.getPixelAt (x, y + 1))) > 2.0f)
                    ++mismatches;

        EXPECT_EQ (mismatches, 0);

        // The well's rim is where it was.
        EXPECT_TRUE (samePixels (up, down, { 0, 0, 100, 2 }));
        // Two columns at each side, outside the face that starts at x 3 and ends at 97.
        EXPECT_TRUE (samePixels (up, down, { 0, 0, 2, 30 }));
        EXPECT_TRUE (samePixels (up, down, { 98, 0, 2, 30 }));
    }
}

TEST_F (LitButtonTest, AButtonTooSmallForAFaceDrawsOnlyItsWell)
{
    // The face is inset by 3 px on each side, so even a size of 5 leaves 5 - 6 = -1 px for it. The
    // button is lit and has a glyph, so that anything drawn beyond the well would show.
    for (const auto size : { 2, 4, 5 })
    {
        SCOPED_TRACE (size);
        ovrin::LitButton button ("X");
        button.glyph = ovrin::LitButton::powerGlyph;
        button.setToggleState (true, juce::dontSendNotification);
        button.setSize (size, size);

        const auto well = painted (size, size, [&] (juce::Graphics& g) {
            // Repeats the inset, corner radius and colour of the button's own well; changing them
            // there means changing them here.
            ovrin::drawWell (g, button.getLocalBounds().toFloat().reduced (1.0f), 3.0f, juce::Colour (0xff050505));
        });

        EXPECT_TRUE (samePixels (snapshot (button), well));
    }
}

TEST_F (LitButtonTest, GlyphsDrawWithoutTheButtonText)
{
    ovrin::LitButton power ("A LONG LABEL"), letter ("A LONG LABEL");
    power.glyph = ovrin::LitButton::powerGlyph;
    letter.glyph = ovrin::LitButton::letterSGlyph;

    for (auto* button : { &power, &letter })
    {
        button->setSize (40, 40);
        button->setToggleState (true, juce::dontSendNotification);
        const auto image = snapshot (*button);

        // Lit marks near the centre, none out towards the sides where a long text would run.
        EXPECT_GT (countPixels (image, { 12, 10, 16, 20 }, [] (juce::Colour c) { return isAmber (c, 100); }), 5);
        EXPECT_EQ (countPixels (image, { 3, 18, 5, 4 }, [] (juce::Colour c) { return isAmber (c, 100); }), 0);
    }
}

TEST_F (LitButtonTest, UnderAFormLookTheLookDrawsTheWholeButton)
{
    ovrin::HeatFormLook form;
    ovrin::LitButton button ("CLOSE");
    button.setSize (120, 40);
    // Taken before the look is attached, as the dark reference for the last check.
    const auto own = snapshot (button);

    for (const auto on : { false, true })
        for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
        {
            SCOPED_TRACE (juce::String (on ? "on " : "off ") + juce::String ((int) state));
            button.setToggleState (on, juce::dontSendNotification);
            button.setState (state);
            button.setLookAndFeel (&form);
            const auto drawn = snapshot (button);
            // Detached in each round, so the expected picture below comes from calling the look
            // directly, with the button supplying only its size, text and state.
            button.setLookAndFeel (nullptr);

            const auto expected = painted (120, 40, [&] (juce::Graphics& g) {
                // The pressed case passes hover as false, so the picture drawn through the button
                // must match one without a hover highlight.
                form.drawButton (g, button, on, state == juce::Button::buttonOver, state == juce::Button::buttonDown);
            });

            EXPECT_TRUE (samePixels (drawn, expected));
            EXPECT_GT (brightness (drawn.getPixelAt (60, 12)), 150.0f) << "the light form face, not the dark key";
        }

    EXPECT_LT (brightness (own.getPixelAt (60, 12)), 80.0f);
}
} // namespace
