#include "VuScreen.h"

#include "engine/Engine.h"
#include "look/Fonts.h"

#include <cmath>

namespace ovrinplayer
{
namespace
{
    struct Mark
    {
        float vu, position;
    };

    // The printed scale of the dial: where each VU mark sits on the 0..1 arc.
    constexpr Mark scaleMarks[] = { { -20.0f, 0.00f }, { -10.0f, 0.19f }, { -7.0f, 0.31f }, { -5.0f, 0.41f }, { -3.0f, 0.54f }, { -2.0f, 0.61f }, { -1.0f, 0.69f }, { 0.0f, 0.78f }, { 1.0f, 0.86f }, { 2.0f, 0.93f }, { 3.0f, 1.00f } };

    // A steady sine's rectified average times this is its RMS.
    constexpr float averageToRms = 1.1107f;

    constexpr float pivotY = 151.6f;
    constexpr float needleInner = 23.6f, needleOuter = 106.48f;

    juce::Rectangle<float> meterArea (int channel)
    {
        return { 12.0f + 188.0f * (float) channel, 10.0f, 178.0f, 118.0f };
    }

    /** What the needle at an angle covers, with room for its smoothed edges, in the screen
        component's coordinates (4 px inside the frame).
    */
    juce::Rectangle<int> needleArea (int channel, float radians)
    {
        const auto m = meterArea (channel);
        const auto cx = m.getX() + 89.0f;
        const auto sinA = std::sin (radians), cosA = std::cos (radians);
        const juce::Point<float> inner (cx + needleInner * sinA, pivotY - needleInner * cosA);
        const juce::Point<float> outer (cx + needleOuter * sinA, pivotY - needleOuter * cosA);

        return juce::Rectangle<float> (inner, outer)
            .expanded (3.0f)
            .getIntersection (m)
            .translated (-4.0f, -4.0f)
            .getSmallestIntegerContainer();
    }
} // namespace

VuScreen::VuScreen (juce::Rectangle<int> f, Engine& e, Skin& s)
    : Screen (f)
    , engine (e)
    , skin (s)
{
    setInterceptsMouseClicks (false, false);
}

float VuScreen::needlePosition (float level)
{
    const auto v = (double) level * averageToRms;
    const auto dB = v > 0.0 ? std::max (20.0 * std::log10 (v), -100.0) : -100.0; // NaN rests, infinity pins
    const auto u = (float) dB + 10.0f;

    if (u <= -20.0f)
        return std::max ((u + 20.0f) * 0.002f, -0.06f);

    if (u > 3.0f)
        return std::min ((u - 3.0f) * 0.02f + 1.0f, 1.06f);

    size_t above = 1;

    while (scaleMarks[above].vu < u)
        ++above;

    const auto& lo = scaleMarks[above - 1];
    const auto& hi = scaleMarks[above];
    return lo.position + (u - lo.vu) / (hi.vu - lo.vu) * (hi.position - lo.position);
}

float VuScreen::needleAngleDegrees (float level)
{
    return needlePosition (level) * 80.0f - 40.0f;
}

void VuScreen::repaintNeedles()
{
    for (int i = 0; i < 2; ++i)
    {
        const auto level = engine.getLevel (i);
        const auto angle = juce::degreesToRadians (needleAngleDegrees (level));

        if (levelsHeld)
            repaint (needleArea (i, shownAngles[(size_t) i]).getUnion (needleArea (i, angle)));

        heldLevels[(size_t) i] = level;
        shownAngles[(size_t) i] = angle;
    }

    if (! levelsHeld)
        repaint();

    levelsHeld = true;
}

void VuScreen::drawScreen (juce::Graphics& g, float, float)
{
    const bool teal = skin.vu == 1;
    const auto labelColour = teal ? juce::Colour (190, 255, 244) : juce::Colour (22, 16, 8);
    const auto needleColour = teal ? juce::Colours::white : juce::Colour (8, 8, 8);

    if (! labelsMade)
    {
        labelFont = ovrin::screenFont (10.0f, true);

        for (int i = 0; i < 2; ++i)
        {
            const auto m = meterArea (i);
            labels[(size_t) i].addFittedText (labelFont, i == 0 ? "L" : "R", m.getX() + 10.0f, 108.0f, 20.0f, 16.0f, juce::Justification::centredLeft, 1);
        }

        labelsMade = true;
    }

    // The dials and labels change only with the style.
    const auto key = (juce::int64) (juce::pointer_sized_int) dialImage.getPixelData() * 2 + (teal ? 1 : 0);

    drawLayer (g, dials, key, { 0, 0, frame.getWidth(), frame.getHeight() }, [&] (juce::Graphics& lg) {
        lg.fillAll (juce::Colour (3, 3, 3));

        for (int i = 0; i < 2; ++i)
        {
            const auto m = meterArea (i);
            juce::Graphics::ScopedSaveState state (lg);

            clipPath.clear();
            clipPath.addRoundedRectangle (m, 5.0f);
            lg.reduceClipRegion (clipPath);

            if (dialImage.isValid())
                lg.drawImage (dialImage, m, juce::RectanglePlacement::stretchToFit);

            lg.setColour (labelColour);
            lg.setFont (labelFont);
            labels[(size_t) i].draw (lg);
        }
    });

    for (int i = 0; i < 2; ++i)
    {
        const auto m = meterArea (i);
        const auto cx = m.getX() + 89.0f;

        juce::Graphics::ScopedSaveState state (g);

        // The needle never reaches the dial's rounded corners, and the hub sits between them: a
        // plain rectangle clips both alike, and far more cheaply than the rounded outline.
        g.reduceClipRegion (m.toNearestInt());

        // Between two ticks the levels move on, but the needles stay where the last tick
        // asked them repainted.
        const auto a = juce::degreesToRadians (needleAngleDegrees (levelsHeld ? heldLevels[(size_t) i] : engine.getLevel (i)));
        const auto sinA = std::sin (a), cosA = std::cos (a);

        needlePath.clear();
        needlePath.addLineSegment ({ cx + needleInner * sinA, pivotY - needleInner * cosA, cx + needleOuter * sinA, pivotY - needleOuter * cosA }, 1.6f);
        g.setColour (needleColour);
        g.fillPath (needlePath);

        hubPath.clear();
        hubPath.addEllipse (cx - 22.0f, 115.0f, 44.0f, 43.0f);
        g.setColour (juce::Colour (10, 10, 10));
        g.fillPath (hubPath);
    }
}
} // namespace ovrinplayer
