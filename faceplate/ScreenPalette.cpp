/*
 * Builds the sixteen colours the screens paint with, either from fixed teal values or by deriving
 * them from a flag's two colours. Both builders return a fresh palette by value and leave ledMap
 * null, so a caller that wants an LED picture sets it afterwards. The same fields can then be read
 * as an array indexed by Slot.
 */
#include "ScreenPalette.h"

namespace ovrinplayer
{
namespace
{
    // Darkens by multiplying each channel by k, which keeps the hue; the result is opaque whatever
    // alpha c had.
    juce::Colour scaled (juce::Colour c, float k)
    {
        return juce::Colour::fromFloatRGBA (c.getFloatRed() * k, c.getFloatGreen() * k, c.getFloatBlue() * k, 1.0f);
    }

    juce::Colour towardWhite (juce::Colour c, float proportion)
    {
        return c.interpolatedWith (juce::Colours::white, proportion);
    }
} // namespace

ScreenPalette ScreenPalette::metal()
{
    ScreenPalette p;
    p.dimText = juce::Colour (70, 200, 188);
    p.brightText = juce::Colour (205, 255, 246);
    p.wavePlayed = juce::Colour (150, 255, 236);
    p.waveUnplayed = juce::Colour (22, 104, 98);
    p.playhead = juce::Colour (255, 48, 30);
    p.screenAccent = juce::Colour (110, 245, 226);
    p.hot = juce::Colour (255, 52, 36);
    p.segmentOff = juce::Colour (5, 30, 28);
    p.screenBack = juce::Colour (1, 7, 7);
    p.rule = juce::Colour (20, 70, 66);
    p.coverBack = juce::Colour (6, 22, 22);
    p.dialEdge = juce::Colour (2, 10, 10);
    p.dialMiddle = juce::Colour (2, 24, 23);
    p.headerBack = juce::Colour (3, 16, 16);
    p.selectedRow = juce::Colour (12, 52, 50);
    p.oddRow = juce::Colour (3, 12, 12);
    return p;
}

ScreenPalette ScreenPalette::flag (juce::Colour c, juce::Colour s)
{
    // Some slots take c and s unchanged, so any transparency has to go first.
    c = c.withAlpha (1.0f);
    s = s.withAlpha (1.0f);

    ScreenPalette p;
    p.dimText = scaled (c, 0.82f);
    p.brightText = towardWhite (c, 0.7f);
    p.wavePlayed = towardWhite (c, 0.3f);
    // For a primary of (96, 150, 255) this gives about (40, 63, 107).
    p.waveUnplayed = scaled (c, 0.42f);
    p.playhead = s;
    p.screenAccent = c;
    p.hot = s;
    p.segmentOff = scaled (c, 0.12f);
    p.screenBack = scaled (c, 0.03f);
    p.rule = scaled (c, 0.29f);
    p.coverBack = scaled (c, 0.09f);
    p.dialEdge = scaled (c, 0.04f);
    p.dialMiddle = scaled (c, 0.10f);
    p.headerBack = scaled (c, 0.065f);
    p.selectedRow = scaled (c, 0.21f);
    p.oddRow = scaled (c, 0.05f);
    return p;
}

// The order must match the Slot enum: all entries share one type, so the compiler cannot notice a
// swap.
std::array<juce::Colour, ScreenPalette::numSlots> ScreenPalette::slots() const
{
    return { dimText, brightText, wavePlayed, waveUnplayed, playhead, screenAccent, hot, segmentOff, screenBack, rule, coverBack, dialEdge, dialMiddle, headerBack, selectedRow, oddRow };
}

} // namespace ovrinplayer
