#pragma once

#include "KnobStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace ovrin
{
/** The dark, hardware-styled look with amber highlights. Slider variants are chosen per
    component by the properties "ovrinBar" (horizontal bar), "ovrinCap" (vertical cap fader, its
    value the cap size), "ovrinHero" (rotary slider on heroKnob, large text box) and
    "ovrinNoNumbers" (scale ticks without labels). Message thread only.
*/
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();

    void drawButtonBackground (juce::Graphics&,
                               juce::Button&,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float minSliderPos,
                           float maxSliderPos,
                           juce::Slider::SliderStyle,
                           juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPosProportional,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider&) override;

    /** The strip for rotary sliders; the embedded one unless an owner replaces it. */
    KnobStrip knob;

    /** An optional second strip for sliders marked "ovrinHero"; not owned. */
    KnobStrip* heroKnob = nullptr;

private:
    void drawBar (juce::Graphics&, float x, float y, float width, float height, float sliderPos);
    void drawCapFader (juce::Graphics&, float x, float y, float width, float height, float sliderPos, juce::Slider&);

    std::map<int, juce::Image> faderCapCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace ovrin
