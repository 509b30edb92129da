#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace ovrinplayer::artwork::layout
{
/** Where the panel places its screens, buttons, lamps and knob, in faceplate pixels; the pictures
    are drawn at pictureScale times this.
*/
constexpr int plateWidth = 1280;
constexpr int plateHeight = 636;
constexpr int drawerHeight = 330;
constexpr float pictureScale = 2.0f;

struct Frame
{
    int x, y, w, h;
};

constexpr std::array<Frame, 4> screenFrames { { { 40, 56, 390, 138 },
                                                { 450, 56, 560, 138 },
                                                { 40, 222, 1200, 96 },
                                                { 40, 334, 1200, 150 } } };

/** The screens draw over their frame reduced by this much; the rest is the plate's bezel. */
constexpr int screenInset = 4;

struct ButtonPlace
{
    int centre, width;
};

constexpr std::array<ButtonPlace, 9> buttons { { { 96, 68 },
                                                 { 176, 68 },
                                                 { 256, 68 },
                                                 { 336, 68 },
                                                 { 560, 68 },
                                                 { 640, 68 },
                                                 { 720, 68 },
                                                 { 1096, 76 },
                                                 { 1184, 76 } } };

/** The button caps: the panel pastes its pressed patch 4 px around them. */
constexpr int buttonTop = 553;
constexpr int buttonHeight = 38;

constexpr std::array<int, 3> lampCentresX { { 560, 640, 720 } };
constexpr int lampCentreY = 523;

constexpr float knobCentreX = 1140.0f;
constexpr float knobCentreY = 122.0f;

/** The panel turns the knob's pointer from -135 degrees at silence to +135 at full volume,
    0 pointing straight up.
*/
constexpr float knobPointerDegrees (float volume)
{
    return volume * 270.0f - 135.0f;
}

constexpr int knobScaleSteps = 20;

/** The strip of the plate that the pressed picture covers. */
constexpr Frame pressedStrip { 40, 508, 1200, 104 };

/** Left plain: the panel draws the "i" mark and the update link there. */
constexpr Frame infoMark { 990, 19, 20, 20 };
constexpr Frame updateLink { 834, 17, 148, 22 };

/** The drawer's table. */
constexpr Frame drawerWell { 44, 24, 1192, 282 };

/** The cut the table sits in is this much larger, so its rounded corners stay clear of the
    table's square ones.
*/
constexpr int drawerBezel = 4;

inline juce::Rectangle<float> toRect (Frame f)
{
    return { (float) f.x, (float) f.y, (float) f.w, (float) f.h };
}

inline juce::Rectangle<float> buttonFace (int index)
{
    const auto& b = buttons[(size_t) index];
    return { (float) (b.centre - b.width / 2), (float) buttonTop, (float) b.width, (float) buttonHeight };
}
} // namespace ovrinplayer::artwork::layout
