/*
 * Draws the shared dark controls and picks special slider drawings by component properties: a
 * slider needs both the right style and its property, and others fall through to JUCE's own
 * drawing. Knobs and fader caps come from embedded pictures that are scaled down to device pixels
 * and kept between paints, knobs in their KnobStrip and caps in faderCapCache. Painting therefore
 * changes these members, and sliders sharing this look share the results. Scales are painted
 * before the pictures, so they still appear when a picture cannot be loaded.
 */
#include "LookAndFeel.h"

#include "Fonts.h"
#include "LookHelpers.h"
#include "Painters.h"
#include "Palette.h"

#include <BinaryData.h>

#include <cmath>

namespace ovrin
{
namespace
{
    // A missing property converts to 0, which makes drawCapFader stop before it draws a cap.
    float capSize (const juce::Slider& slider)
    {
        return (float) (double) slider.getProperties()["ovrinCap"];
    }

    // The same two conditions as in drawLinearSlider; they must agree, or the thumb radius would
    // not belong to the fader drawn.
    bool isCapFader (const juce::Slider& slider)
    {
        return slider.getSliderStyle() == juce::Slider::LinearVertical && hasProperty (slider, "ovrinCap");
    }

    juce::Image resourceImage (const void* data, int size)
    {
        if (data == nullptr || size <= 0)
            return {};

        // The framework's cache keeps the decoded picture, so a paint does not decode it again.
        return juce::ImageCache::getFromMemory (data, size);
    }

    juce::Image namedResourceImage (const char* name)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        return resourceImage (data, size);
    }
} // namespace

LookAndFeel::LookAndFeel()
{
    // The embedded data lives as long as the program, which meets KnobStrip's demand that the
    // picture stay in place. If the resource is missing, the pointer is null and drawRotarySlider
    // stops after the scale.
    knob.imageData = BinaryData::getNamedResource ("ovrinknob_png", knob.imageSize);

    setColour (juce::ResizableWindow::backgroundColourId, palette.windowBackground);
    setColour (juce::Label::textColourId, palette.ink);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxTextColourId, palette.accent);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextButton::buttonColourId, palette.buttonFace);
    setColour (juce::TextButton::buttonOnColourId, palette.accent);
    setColour (juce::TextButton::textColourOffId, palette.ink);
    setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    setColour (juce::ComboBox::textColourId, palette.accent);
    setColour (juce::PopupMenu::backgroundColourId, palette.buttonFace);
    setColour (juce::PopupMenu::textColourId, palette.ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette.accent.withAlpha (0.18f));
    setColour (juce::PopupMenu::highlightedTextColourId, palette.accent);

    // Without the embedded typeface, JUCE's own default stays in use.
    if (auto typeface = poppinsRegularTypeface())
        setDefaultSansSerifTypeface (typeface);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    const auto b = button.getLocalBounds().toFloat().reduced (1.0f);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff3a3a3c), b.getY(), juce::Colour (0xff151516), b.getBottom()));
    g.fillRoundedRectangle (b, 3.0f);

    if (down || highlighted)
    {
        // Pressing lightens the face less than hovering does, so a key under the mouse darkens
        // slightly when pushed.
        g.setColour (juce::Colours::white.withAlpha (down ? 0.02f : 0.05f));
        g.fillRoundedRectangle (b, 3.0f);
    }

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (b, 3.0f, 1.0f);

    if (button.getToggleState())
        drawLamp (g, { b.getX() + 9.0f, b.getCentreY() }, 3.0f, palette.accent, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A button 30 high asks for 16.5, which textFont then reduces by its own factor.
    return textFont ((float) buttonHeight * 0.55f);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (palette.buttonFace);
    g.setColour (palette.popupOutline);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return textFont (17.0f);
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    drawWell (g, { 1.5f, 1.5f, (float) width - 3.0f, (float) height - 3.0f }, 3.0f, juce::Colour (0xff060606));

    // The arrow spans from 17.5 to 8.5 short of the right edge. positionComboBoxText ends the
    // label 20 short of it, so the text stays clear; change the two together.
    const auto ax = (float) width - 13.0f;
    const auto middle = (float) height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (ax - 4.5f, middle - 2.5f, ax + 4.5f, middle - 2.5f, ax, middle + 3.0f);
    g.setColour (palette.accent.withAlpha (0.85f));
    g.fillPath (arrow);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return textFont (16.0f);
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (6, 1, box.getWidth() - 26, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    // A slider's value box is a label whose parent is the slider, so the property is looked up
    // there.
    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
        if (hasProperty (*slider, "ovrinHero"))
            return textFont (32.0f);

    return textFont (16.0f);
}

void LookAndFeel::drawLinearSlider (juce::Graphics& g,
                                    int x,
                                    int y,
                                    int width,
                                    int height,
                                    float sliderPos,
                                    float minSliderPos,
                                    float maxSliderPos,
                                    juce::Slider::SliderStyle style,
                                    juce::Slider& slider)
{
    if (style == juce::Slider::LinearHorizontal && hasProperty (slider, "ovrinBar"))
        drawBar (g, (float) x, (float) y, (float) width, (float) height, sliderPos);
    else if (style == juce::Slider::LinearVertical && hasProperty (slider, "ovrinCap"))
        drawCapFader (g, (float) x, (float) y, (float) width, (float) height, sliderPos, slider);
    else
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

// sliderPos is a horizontal position in the component's coordinates, not a proportion.
void LookAndFeel::drawBar (juce::Graphics& g, float x, float y, float width, float height, float sliderPos)
{
    const auto t = y + height / 2.0f - 4.0f;
    drawWell (g, { x, t, width, 8.0f }, 4.0f, juce::Colour (0xff050505));

    const auto fx = x + 2.0f;
    // The lit part starts 2 inside the well and is never negative: x = 10 and sliderPos = 60 give
    // fx = 12 and fw = 48, while a thumb left of 12 gives 0.
    const auto fw = juce::jmax (0.0f, juce::jmax (sliderPos, fx) - fx);

    if (fw > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient::horizontal (palette.accent.darker (0.4f), fx, palette.accent, fx + fw));
        g.fillRoundedRectangle ({ fx, t + 2.0f, fw, 4.0f }, 2.0f);
    }

    const juce::Rectangle<float> thumb (sliderPos - 5.0f, t - 5.0f, 10.0f, 18.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff4a4a4e), thumb.getY(), juce::Colour (0xff1a1a1c), thumb.getBottom()));
    g.fillRoundedRectangle (thumb, 2.5f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (thumb, 2.5f, 1.0f);
    g.setColour (palette.accent);
    g.fillRect (juce::Rectangle<float> (sliderPos - 0.75f, t - 1.0f, 1.5f, 10.0f));
}

void LookAndFeel::drawCapFader (juce::Graphics& g, float x, float y, float width, float height, float sliderPos, juce::Slider& slider)
{
    const auto cap = capSize (slider);
    const auto cx = x + width / 2.0f;
    const auto top = y;
    const auto bottom = y + height;

    // The slot runs 8 past both ends of the travel.
    drawWell (g, { cx - 3.0f, top - 8.0f, 6.0f, height + 16.0f }, 3.0f, juce::Colour (0xff030303));

    const auto signedScale = isSignedScale (slider);
    const auto numbers = ! hasProperty (slider, "ovrinNoNumbers");
    // Ticks start 5 beyond half the cap's width on either side, so a cap of 30 puts them 20 from
    // the centre line.
    const auto o = cap * 0.5f + 5.0f;

    // Nine ticks from the bottom up, where even ones are longer and may carry a number. The number
    // comes from the slider's own mapping, so with a skewed range the middle tick shows the value
    // at half the travel, not the middle of the range.
    for (int i = 0; i <= 8; ++i)
    {
        const auto ty = bottom + (top - bottom) * (float) i * 0.125f;
        const auto major = (i % 2) == 0;
        const auto length = major ? 7.0f : 4.0f;

        g.setColour (palette.ink.withAlpha (major ? 0.9f : 0.5f));
        g.fillRect (juce::Rectangle<float> (cx - o - length, ty - 0.6f, length, 1.2f));
        g.fillRect (juce::Rectangle<float> (cx + o, ty - 0.6f, length, 1.2f));

        if (major && numbers)
            drawEmbossedText (g,
                              formatScaleValue (slider.proportionOfLengthToValue ((double) i * 0.125), signedScale),
                              { cx - o - 45.0f, ty - 7.5f, 35.0f, 15.0f },
                              14.0f,
                              juce::Justification::centredRight,
                              0.95f,
                              false);
    }

    // The whole picture is larger than the cap size: a cap of 37.1 gives 100 wide and 180 high.
    // getSliderThumbRadius repeats these two factors and must change with them.
    const auto cw = cap / 0.371f;
    const auto ch = cw * 1.8f;

    // The negated test also stops on NaN.
    if (! (cw > 0.0f))
        return;

    const auto ps = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Caps are cached by their width in device pixels, so faders of equal size share one picture.
    // The reference below stores the result in the cache; after a failed decode the entry stays
    // invalid and the next paint tries again.
    const auto key = juce::jmax (8, juce::roundToInt (ps * cw));
    auto& cached = faderCapCache[key];

    if (! cached.isValid())
    {
        const auto decoded = namedResourceImage ("ovrinfader_png");

        if (! decoded.isValid())
            return;

        // Pictures are scaled down but not up; when more pixels are wanted than exist, the decoded
        // one is kept and drawImage stretches it.
        cached = key < decoded.getWidth() ? downscaleImage (decoded, key, juce::roundToInt ((float) key * 1.8f)) : decoded;
    }

    g.setOpacity (1.0f);
    // The picture's centre lies slightly below sliderPos, by 4.59 for a height of 180.
    g.drawImage (cached, { cx - cw / 2.0f, sliderPos + ch * 0.0255f - ch / 2.0f, cw, ch }, juce::RectanglePlacement::stretchToFit);
}

// JUCE insets the slider's travel by this radius at both ends. A cap of 37.1 gives 180 * 0.3285 =
// 59.13, rounded up to 60, plus 2, so 62.
int LookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    if (isCapFader (slider))
        return (int) std::ceil (capSize (slider) / 0.371f * 1.8f * 0.3285f) + 2;

    return juce::LookAndFeel_V4::getSliderThumbRadius (slider);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g,
                                    int x,
                                    int y,
                                    int width,
                                    int height,
                                    float sliderPos,
                                    float startAngle,
                                    float endAngle,
                                    juce::Slider& slider)
{
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const auto radius = (float) juce::jmin (width, height) / 2.0f - 2.0f;

    // Must be a reference, because the rescaled strip and its frame size are written back below.
    auto& s = (heroKnob != nullptr && hasProperty (slider, "ovrinHero")) ? *heroKnob : knob;

    drawRotaryScale (g, { cx, cy }, radius, startAngle, endAngle, slider);

    // Guards the divisions that follow.
    if (s.columns <= 0 || s.frameCount <= 0 || s.knobFraction <= 0.0f || radius <= 0.0f)
        return;

    // The size of a whole frame, of which the knob fills knobFraction. With the default strip, a
    // radius of 40 gives 80 * 0.66 / 0.7714, about 68.4.
    const auto fs = 2.0f * radius * s.radiusScale / s.knobFraction;
    const auto decoded = resourceImage (s.imageData, s.imageSize);
    const auto cell = decoded.getWidth() / s.columns;
    const auto ps = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At least 8 pixels, but the final limit is the source cell, so frames are not enlarged here.
    // A picture that failed to load gives cell = 0 and p = 0, and the validity check below
    // returns.
    const auto p = juce::jmin (juce::jmax (8, juce::roundToInt (ps * fs)), cell);

    // One size is kept per strip, so a knob of another size replaces it. Code that swaps the
    // picture must also reset stripFrameSize, or the old strip stays in use.
    if (p != s.stripFrameSize)
    {
        // Rounds up to count a partly filled last row: (128 + 16 - 1) / 16 = 8.
        const auto rows = (s.frameCount + s.columns - 1) / s.columns;
        s.strip = p == cell ? decoded : downscaleImage (decoded, s.columns * p, rows * p);
        s.stripFrameSize = p;
    }

    if (! s.strip.isValid())
        return;

    const auto f = s.strip.getWidth() / s.columns;

    if (f <= 0)
        return;

    // Here sliderPos is a proportion from 0 to 1. With 128 frames, 0.3 gives 127 * 0.3 = 38.1, so
    // frame 38, which is column 6 of row 2.
    const auto index = juce::jlimit (0, s.frameCount - 1, juce::roundToInt ((float) (s.frameCount - 1) * sliderPos));
    const auto frame = s.strip.getClippedImage ({ (index % s.columns) * f, (index / s.columns) * f, f, f });

    g.setOpacity (1.0f);
    // centreLift raises the frame by that share of its size, about 3.5 for a frame of 68.4.
    g.drawImage (frame, { cx - fs / 2.0f, cy - fs * s.centreLift - fs / 2.0f, fs, fs }, juce::RectanglePlacement::stretchToFit);
}
} // namespace ovrin
