/*
 * Checks the light form look by painting it into images and probing pixels: its colour
 * translation, the panel plate, the fitted title, and its face and link buttons. The look is
 * shared through the fixture, while images and buttons are local to each test. Button tests attach
 * the look, take a picture for each state and detach it again before they compare. Probe
 * coordinates follow from the sizes set in the same test, so the two have to be changed together.
 */
#include "LookTestSupport.h"

#include <look/HeatFormLook.h>
#include <look/Palette.h>

#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace looktest;

class FormLookTest : public testing::Test
{
protected:
    void SetUp() override { ovrintest::ensureMessageThread(); }

    ovrin::HeatFormLook look;
};

TEST_F (FormLookTest, PaletteMeaningsTranslateToTheFormsOwnColours)
{
    EXPECT_EQ (look.formColour (ovrin::palette.accent), juce::Colour (0xff8f6c00));
    EXPECT_EQ (look.formColour (ovrin::palette.alert), juce::Colour (0xffb83224));
    EXPECT_EQ (look.formColour (ovrin::palette.muted), juce::Colour (0xff6f7071));

    // The match is on the whole colour including alpha, so even the accent at half alpha falls
    // through to the default ink.
    for (const auto other : { ovrin::palette.ink, juce::Colours::white, ovrin::palette.accent.withAlpha (0.5f) })
        EXPECT_EQ (look.formColour (other), juce::Colour (0xff2b2c2d)) << other.toString();
}

// The grain comes from a fixed seed, so the plate is the same on every paint.
TEST_F (FormLookTest, PanelDimsTheWindowAndDrawsAGrainedPlateWithScrews)
{
    // Leaves a margin of 50 px at the sides and 40 above and below, where only the dimmed window
    // shows. The screw is probed 14 px in from the plate's corner, at (64, 54).
    const juce::Rectangle<float> plate (50.0f, 40.0f, 300.0f, 200.0f);
    const auto draw = [&] (juce::Rectangle<float> p) {
        return painted (400, 280, [&] (juce::Graphics& g) { look.drawPanel (g, { 0.0f, 0.0f, 400.0f, 280.0f }, p); });
    };
    const auto first = draw (plate);

    EXPECT_TRUE (samePixels (first, draw (plate)));
    EXPECT_LT (brightness (first.getPixelAt (10, 10)), 70.0f) << "dimmed outside the plate";
    EXPECT_GT (brightness (first.getPixelAt (200, 140)), 170.0f) << "a light plate";
    EXPECT_LT (brightness (first.getPixelAt (64, 54)), 80.0f) << "a screw's socket";

    // Grain: neighbouring pixels of the plate differ here and there.
    int steps = 0;

    // Compares 200 neighbouring pairs along the plate's middle row. The comparison is exact, so
    // even faint grain counts.
    for (int x = 100; x < 300; ++x)
        if (first.getPixelAt (x, 140) != first.getPixelAt (x + 1, 140))
            ++steps;

    EXPECT_GT (steps, 10);

    // A plate too small for a single dot still paints.
    for (const auto tiny : { juce::Rectangle<float> (10.0f, 10.0f, 2.0f, 2.0f), juce::Rectangle<float> (10.0f, 10.0f, 0.0f, 0.0f) })
        EXPECT_TRUE (draw (tiny).isValid());
}

TEST_F (FormLookTest, ATitleTooWideForItsAreaShrinksOntoOneLine)
{
    const juce::String title ("A TITLE MUCH WIDER THAN ITS BOX");
    // The smallest box around the pixels darker than 120. The background is 208, so light
    // antialiased edges are left out and an image without text gives an empty box.
    const auto inkBox = [] (const juce::Image& image) {
        juce::Rectangle<int> box;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (brightness (image.getPixelAt (x, y)) < 120.0f)
                    box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });

        return box;
    };
    const auto draw = [&] (float width) {
        return painted (
            700,
            60,
            [&] (juce::Graphics& g) {
                look.drawTitle (g, title, { 10.0f, 10.0f, width, 40.0f }, juce::Justification::centredLeft);
            },
            juce::Colour (0xffd0d0d0));
    };

    const auto roomy = inkBox (draw (680.0f));
    const auto narrow = inkBox (draw (150.0f));

    ASSERT_FALSE (roomy.isEmpty());
    // Guards the checks below: a title that already fitted into 150 px would not have to shrink at
    // all.
    ASSERT_GT (roomy.getWidth(), 200) << "the title is wider than the narrow box at full size";
    // The narrow area ends at x 160, and one more pixel is allowed for antialiasing.
    EXPECT_LE (narrow.getRight(), 161);
    EXPECT_GT (narrow.getWidth(), 130) << "the whole title, not a cut-off start";
    // Going from more than 200 px to about 150 is a factor below 0.75, so a title scaled as a
    // whole loses height in the same proportion. One that was only squeezed sideways would fail.
    EXPECT_LT (narrow.getHeight(), roomy.getHeight() * 0.75f);
}

TEST_F (FormLookTest, FormButtonsGlowWhenLitAndTurnPaleWhenDisabled)
{
    juce::TextButton button ("OK");
    button.setLookAndFeel (&look);
    button.setSize (120, 40);
    const auto dark = juce::Colour (0xff202020);

    // The pictures step through the states by changing one property at a time, so each differs
    // from the one before only in toggle or enablement.
    const auto normal = snapshot (button, dark);
    button.setToggleState (true, juce::dontSendNotification);
    const auto lit = snapshot (button, dark);
    button.setEnabled (false);
    const auto litDisabled = snapshot (button, dark);
    button.setToggleState (false, juce::dontSendNotification);
    const auto disabled = snapshot (button, dark);
    button.setLookAndFeel (nullptr);

    // Lit: a yellow face with an amber glow around it, unless disabled.
    EXPECT_TRUE (isAmber (lit.getPixelAt (20, 20)));
    // Row 1 lies outside the button's face, so amber found there can only come from the glow.
    EXPECT_TRUE (isAmber (lit.getPixelAt (60, 1), 10));
    EXPECT_FALSE (isAmber (litDisabled.getPixelAt (60, 1), 10));
    EXPECT_FALSE (isAmber (normal.getPixelAt (60, 1), 10));

    // Disabled: pale, with a faint label.
    EXPECT_LT (litDisabled.getPixelAt (20, 20).getSaturation(), lit.getPixelAt (20, 20).getSaturation() * 0.5f);
    // Searches the middle of the face, where the label stands; the darkest pixel there is the
    // inside of a letter.
    const auto darkest = [] (const juce::Image& image) {
        float least = 255.0f;

        for (int y = 12; y < 28; ++y)
            for (int x = 45; x < 75; ++x)
                least = juce::jmin (least, brightness (image.getPixelAt (x, y)));

        return least;
    };
    EXPECT_LT (darkest (normal), 80.0f);
    EXPECT_GT (darkest (disabled), darkest (normal) + 50.0f);
}

TEST_F (FormLookTest, ALinkButtonIsBareTwoLayerText)
{
    juce::TextButton link ("details");
    // This property is what makes the look draw the button as a link, so it has to be set before
    // the first snapshot.
    link.getProperties().set ("ovrinLink", 16);
    link.setLookAndFeel (&look);
    link.setSize (120, 30);
    const auto background = juce::Colour (0xff404040);
    const auto plain = snapshot (link, background);
    // Sets the hover state directly, without a real mouse.
    link.setState (juce::Button::buttonOver);
    const auto over = snapshot (link, background);
    link.setLookAndFeel (nullptr);

    // No face: the corners and edges keep the background.
    for (const auto p : { juce::Point<int> (1, 1), juce::Point<int> (118, 28), juce::Point<int> (60, 2), juce::Point<int> (4, 15) })
        EXPECT_EQ (plain.getPixelAt (p.x, p.y), background) << p.toString();

    // Wants an exact colour, so at least one pixel must be fully covered by a glyph and not
    // blended with the background.
    const auto has = [] (const juce::Image& image, juce::Colour colour) { return countPixels (image, image.getBounds(), [colour] (juce::Colour c) { return c == colour; }) > 0; };
    EXPECT_TRUE (has (plain, ovrin::palette.accent));
    EXPECT_TRUE (has (over, juce::Colour (0xffffd84a)));
    EXPECT_FALSE (has (plain, juce::Colour (0xffffd84a)));
}
} // namespace
