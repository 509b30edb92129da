/*
 * Draws buttons, labels and sliders off screen with the look and checks the resulting pixels,
 * along with scale text, fonts and thumb radii. The slider tests call the drawing methods directly
 * with fixed geometry, so the expected pixel positions follow from the arguments and not from a
 * layout. Properties set on a slider pick its variant and have to be in place before the draw.
 * Knob strips are scaled while drawing and the result is kept in the strip object, which is why
 * the strip test builds a new look for each case.
 */
#include "LookTestSupport.h"

#include <look/Fonts.h>
#include <look/LookAndFeel.h>
#include <look/LookHelpers.h>
#include <look/Palette.h>

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace looktest;

class LookAndFeelTest : public testing::Test
{
protected:
    void SetUp() override { ovrintest::ensureMessageThread(); }

    // GoogleTest builds a new fixture for each test, so a strip scaled or a knob set in one test
    // can't reach the next.
    ovrin::LookAndFeel look;
};

TEST (ScaleLabels, TwoSignificantDigitsThousandsAsKAndSignsOnASignedScale)
{
    // Rounding comes before the choice of suffix: 999.5 becomes 1000 at two digits and so reads
    // 1k, and 155 becomes 160. Values below ten are whole numbers, with ties going to the even
    // one: 0.5 gives 0 and 1.5 gives 2. Zero has no sign even on a signed scale.
    const struct
    {
        double value;
        bool signedScale;
        const char* text;
    } cases[] = {
        { 12.0, true, "+12" },
        { 6.0, true, "+6" },
        { -24.0, true, "-24" },
        { 0.0, true, "0" },
        { 20000.0, false, "20k" },
        { 1500.0, false, "1.5k" },
        { 999.5, false, "1k" },
        { 123.0, false, "120" },
        { 0.5, false, "0" },
        { 1.5, false, "2" },
        { -1500.0, true, "-1.5k" },
        { 12.0, false, "12" },
        { 155.0, false, "160" },
        { 44100.0, false, "44k" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ovrin::formatScaleValue (c.value, c.signedScale), juce::String (c.text)) << c.value;
}

TEST_F (LookAndFeelTest, TextButtonIsAShadedKeyWithALampWhenToggledOn)
{
    juce::TextButton button;
    button.setLookAndFeel (&look);
    button.setSize (120, 30);

    const auto off = snapshot (button);
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = snapshot (button);
    button.setLookAndFeel (nullptr);

    // Dark face, lighter at the top than at the bottom, whatever the button's own colour.
    EXPECT_LT (brightness (off.getPixelAt (60, 3)), 70.0f);
    // Both points are in column 60, so the difference comes from the vertical shading alone.
    EXPECT_GT (brightness (off.getPixelAt (60, 3)), brightness (off.getPixelAt (60, 27)) + 20.0f);

    // The lamp is near the left edge. The last check compares x 40 to 119 exactly, so toggling may
    // not alter the face there by even one colour step.
    EXPECT_FALSE (isAmber (off.getPixelAt (10, 15)));
    EXPECT_TRUE (isAmber (on.getPixelAt (10, 15)));
    EXPECT_TRUE (samePixels (off, on, { 40, 0, 80, 30 }));
}

TEST_F (LookAndFeelTest, LabelsUseTheLargeFontOnlyInAHeroSlidersTextBox)
{
    // The font depends on the label's parent: the same kind of label gets 32 inside a slider
    // marked as hero and 16 inside a plain one. A label with no parent must also work and gets 16.
    juce::Slider hero, plain;
    hero.getProperties().set ("ovrinHero", true);
    juce::Label inHero, inPlain, alone;
    hero.addChildComponent (inHero);
    plain.addChildComponent (inPlain);

    EXPECT_FLOAT_EQ (look.getLabelFont (inHero).getHeight(), ovrin::textFont (32.0f).getHeight());
    EXPECT_FLOAT_EQ (look.getLabelFont (inPlain).getHeight(), ovrin::textFont (16.0f).getHeight());
    EXPECT_FLOAT_EQ (look.getLabelFont (alone).getHeight(), ovrin::textFont (16.0f).getHeight());

    // Text the look draws without a typeface of its own is in Poppins.
    ASSERT_NE (ovrin::poppinsRegularTypeface(), nullptr);
    // Names are compared because the look may hand back a different typeface object. The assertion
    // before this ends the test if there is no typeface to dereference.
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (14.0f))->getName(), ovrin::poppinsRegularTypeface()->getName());
}

TEST_F (LookAndFeelTest, BarSliderFillsUpToTheThumbAndNeverLeftOfTheTrack)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.getProperties().set ("ovrinBar", true);

    // The position is passed in pixels, with the track from x 10 to 210, so the slider's own value
    // plays no part.
    const auto draw = [&] (float sliderPos) {
        return painted (240, 40, [&] (juce::Graphics& g) {
            look.drawLinearSlider (g, 10, 0, 200, 40, sliderPos, 10.0f, 210.0f, juce::Slider::LinearHorizontal, slider);
        });
    };

    // The track runs from y 16 to 24 and its fill from 18 to 22.
    const auto left = draw (5.0f);
    // Position 5 lies 5 pixels before the track's start, where a fill measured from 10 would have
    // a negative width. No amber may appear in the track.
    EXPECT_EQ (countPixels (left, { 12, 17, 198, 6 }, [] (juce::Colour c) { return isAmber (c); }), 0);
    // The plain canvas has brightness 128, so a value below 100 shows that something dark was
    // drawn left of the track.
    EXPECT_LT (brightness (left.getPixelAt (2, 20)), 100.0f) << "the thumb is still drawn at the position";

    const auto middle = draw (110.0f);
    // Position 110 is half way along. The area before the thumb has 40 x 4 = 160 pixels, of which
    // more than 100 must be lit; from x 120 on none may be.
    EXPECT_GT (countPixels (middle, { 60, 18, 40, 4 }, [] (juce::Colour c) { return isAmber (c); }), 100);
    EXPECT_EQ (countPixels (middle, { 120, 17, 90, 6 }, [] (juce::Colour c) { return isAmber (c); }), 0);
    EXPECT_TRUE (isAmber (middle.getPixelAt (110, 20))) << "the thumb's centre line";
}

TEST_F (LookAndFeelTest, AVariantOnTheWrongOrientationIsDrawnByTheFramework)
{
    // The pairs are crossed on purpose: the cap belongs to vertical sliders and the bar to
    // horizontal ones.
    const struct
    {
        juce::Slider::SliderStyle style;
        const char* property;
    } cases[] = { { juce::Slider::LinearHorizontal, "ovrinCap" }, { juce::Slider::LinearVertical, "ovrinBar" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.property);
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.getProperties().set (c.property, 20);
        slider.setBounds (0, 0, 120, 120);

        const auto ours = painted (120, 120, [&] (juce::Graphics& g) {
            look.drawLinearSlider (g, 10, 10, 100, 100, 60.0f, 10.0f, 110.0f, c.style, slider);
        });
        const auto framework = painted (120, 120, [&] (juce::Graphics& g) {
            // The qualified name bypasses the override, so the base class draws on the same object
            // with the same colours and any difference comes from the override itself.
            look.juce::LookAndFeel_V4::drawLinearSlider (g, 10, 10, 100, 100, 60.0f, 10.0f, 110.0f, c.style, slider);
        });

        EXPECT_TRUE (samePixels (ours, framework));
        // The radius must fall back together with the drawing, since the framework uses it to lay
        // out the slider's travel.
        EXPECT_EQ (look.getSliderThumbRadius (slider), look.juce::LookAndFeel_V4::getSliderThumbRadius (slider));
        slider.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, CapFaderHasTicksOnBothSidesAndLabelsUnlessTurnedOff)
{
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (-24.0, 12.0);
    slider.getProperties().set ("ovrinCap", 20);

    const auto draw = [&] {
        return painted (
            200,
            240,
            [&] (juce::Graphics& g) {
                // The minimum is at y 220 and the maximum at y 20 because y grows downwards.
                look.drawLinearSlider (g, 100, 20, 40, 200, 120.0f, 220.0f, 20.0f, juce::Slider::LinearVertical, slider);
            },
            juce::Colour (0xff202020));
    };
    // The background here has brightness 32. Ticks need only pass 90 while label text must pass
    // 150, so the two are counted with separate limits.
    const auto tick = [] (juce::Colour c) { return brightness (c) > 90.0f; };
    const auto ink = [] (juce::Colour c) { return brightness (c) > 150.0f; };

    // Centre x 120, ticks 15 either side of it; labels in x 60 to 95.
    const auto withNumbers = draw();
    // The value is false and the labels still go: the presence of the property counts, not what it
    // holds.
    slider.getProperties().set ("ovrinNoNumbers", false);
    const auto without = draw();

    for (const auto* image : { &withNumbers, &without })
    {
        EXPECT_GT (countPixels (*image, { 98, 18, 7, 204 }, tick), 20);
        EXPECT_GT (countPixels (*image, { 135, 18, 7, 204 }, tick), 20);
    }

    EXPECT_GT (countPixels (withNumbers, { 60, 10, 35, 220 }, ink), 30);
    EXPECT_EQ (countPixels (without, { 60, 10, 35, 220 }, ink), 0);

    EXPECT_EQ (look.getSliderThumbRadius (slider), 34);
}

TEST_F (LookAndFeelTest, RotarySliderWithThePlaceholderKnobShowsOnlyItsScale)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    const auto image = painted (
        100,
        100,
        [&] (juce::Graphics& g) {
            look.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, -2.4f, 2.4f, slider);
        },
        juce::Colour (0xff202020));

    // Without strip data, drawing must leave the cached strip invalid and its frame size at 0.
    EXPECT_FALSE (look.knob.strip.isValid());
    EXPECT_EQ (look.knob.stripFrameSize, 0);

    // Ticks from 0.67 of the radius (32 pixels) out; nothing inside.
    EXPECT_GT (countPixels (image, image.getBounds(), [] (juce::Colour c) { return brightness (c) > 150.0f; }), 20);
    // The square's corners are about 28 pixels from the centre at (50, 50), inside the 32 where
    // the ticks begin, so all of it must keep the exact background colour.
    EXPECT_EQ (countPixels (image, { 30, 30, 40, 40 }, [] (juce::Colour c) { return c != juce::Colour (0xff202020); }), 0);
}

// A 2 x 2 strip of four solid frames: red, green, blue, yellow.
const juce::MemoryBlock& solidStrip (int cell)
{
    // The knob strips keep a raw pointer to this data, so it has to outlive them. The map is
    // static and doesn't move its entries when others are added, which keeps returned references
    // valid.
    static std::map<int, juce::MemoryBlock> strips;
    auto& block = strips[cell];

    // Looking up a new cell size inserts an empty block, so empty means not yet encoded.
    if (block.isEmpty())
    {
        juce::Image image (juce::Image::ARGB, 2 * cell, 2 * cell, true);
        juce::Graphics g (image);
        const juce::Colour colours[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::yellow };

        for (int i = 0; i < 4; ++i)
        {
            g.setColour (colours[i]);
            // Frames run along the rows: frame 2 is at column 0, row 1.
            g.fillRect ((i % 2) * cell, (i / 2) * cell, cell, cell);
        }

        // The stream trims the block to the bytes written when it is destroyed at the end of this
        // scope, before the caller reads the size.
        juce::MemoryOutputStream out (block, false);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    return block;
}

TEST_F (LookAndFeelTest, RotarySliderShowsTheFrameOfItsPositionFromAStripScaledOncePerSize)
{
    // The knob is drawn 96 pixels wide, twice the radius of 48. Frames of 256 are reduced to that,
    // while frames of 64 keep their size in the cache.
    const struct
    {
        int cell;
        bool hero;
        int expectedFrameSize;
    } strips[] = { { 64, false, 64 }, { 256, false, 96 }, { 256, true, 96 } };

    // Four frames have three steps between them: 0.34 x 3 is 1.02 and 0.67 x 3 is 2.01, giving
    // frames 1 and 2, and the end position must give the last frame, not one past it.
    const struct
    {
        float position;
        juce::Colour colour;
    } frames[] = { { 0.0f, juce::Colours::red }, { 0.34f, juce::Colours::lime }, { 0.67f, juce::Colours::blue }, { 1.0f, juce::Colours::yellow } };

    for (const auto& s : strips)
    {
        SCOPED_TRACE (s.cell);
        ovrin::LookAndFeel fresh;
        ovrin::KnobStrip strip;
        const auto& block = solidStrip (s.cell);
        strip.imageData = block.getData();
        strip.imageSize = (int) block.getSize();
        strip.frameCount = 4;
        strip.columns = 2;
        // With these three values the frame fills the whole radius and sits exactly on the centre.
        strip.knobFraction = 1.0f;
        strip.radiusScale = 1.0f;
        strip.centreLift = 0.0f;

        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);

        if (s.hero)
        {
            // The look holds only a pointer to the hero strip, so the strip must exist for as long
            // as the look draws.
            fresh.heroKnob = &strip;
            slider.getProperties().set ("ovrinHero", true);
        }
        else
        {
            fresh.knob = strip;
        }

        // The scaled image ends up in the strip that was drawn: the local one for a hero, the
        // look's own otherwise.
        auto& used = s.hero ? strip : fresh.knob;

        for (const auto& f : frames)
        {
            // Radius 48: the frame covers (2, 2) to (98, 98).
            const auto image = painted (100, 100, [&] (juce::Graphics& g) {
                fresh.drawRotarySlider (g, 0, 0, 100, 100, f.position, -2.4f, 2.4f, slider);
            });

            EXPECT_EQ (image.getPixelAt (50, 50), f.colour) << f.position;
            EXPECT_EQ (image.getPixelAt (20, 80), f.colour) << f.position;
        }

        EXPECT_EQ (used.stripFrameSize, s.expectedFrameSize);
        // Two columns of 96 make 192 pixels, and two of 64 make 128.
        EXPECT_EQ (used.strip.getWidth(), 2 * s.expectedFrameSize);

        if (s.hero)
        {
            EXPECT_FALSE (fresh.knob.strip.isValid()) << "the ordinary strip is left alone";
        }
    }
}
} // namespace
