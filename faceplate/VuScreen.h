#pragma once

#include "Screen.h"
#include "Skin.h"

#include <array>

namespace ovrinplayer
{
class Engine;

/** The pair of moving-needle VU meters, driven by the engine's published output levels. */
class VuScreen : public Screen
{
public:
    VuScreen (juce::Rectangle<int> frame, Engine& engine, Skin& skin);

    void drawScreen (juce::Graphics& g, float width, float height) override;

    /** The needle's place on the dial's 0..1 scale for a published level (before the RMS factor);
        rests at -0.06 in silence and pins at 1.06.
    */
    static float needlePosition (float level);
    /** The needle's angle from vertical in degrees: -44.8 at rest, +22.4 at 0 VU, +44.8 pinned. */
    static float needleAngleDegrees (float level);

    /** Takes the engine's levels for the paints to come, and repaints what the needles cover
        where they were last shown and where they are now. Until the first call, every paint
        reads the levels afresh.
    */
    void repaintNeedles();

    /** Set by the faceplate when the skin changes. */
    juce::Image dialImage;

private:
    Engine& engine;
    Skin& skin;

    // Kept between paints so that a frame of the meters builds no new shapes or glyph runs.
    juce::Path clipPath, needlePath, hubPath;
    std::array<juce::GlyphArrangement, 2> labels;
    juce::Font labelFont;
    bool labelsMade = false;
    Layer dials;
    std::array<float, 2> heldLevels {};
    std::array<float, 2> shownAngles {};
    bool levelsHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuScreen)
};
} // namespace ovrinplayer
