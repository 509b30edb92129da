#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer::artwork
{
/** Where the scale lies in the dial picture, in its own pixels (three per window pixel). The
    needle turns about a point below the picture: the screen puts it 141.6 window pixels below
    the window's top edge (151.6 on the screen, whose meter windows start 10 down).
*/
namespace vuDial
{
    constexpr int width = 534;
    constexpr int height = 354;
    constexpr float pivotX = 267.0f;
    constexpr float pivotY = 424.8f;

    constexpr float scaleRadius = 300.0f;    // the scale's arc, where every tick starts
    constexpr float majorTickLength = 28.0f; // outwards from the arc
    constexpr float minorTickLength = 14.0f;
    constexpr float redZoneInner = 291.0f; // the red band lies inside the arc, 0 to +3
    constexpr float numberRadius = 352.0f; // centres of the scale's numbers
} // namespace vuDial

/** The needle's angle in degrees from vertical (negative to the left) at a reading in VU from
    -20 to +3, by the same marks the screen moves the needle by.
*/
float vuDialAngle (float vu);

/** The VU meter's dial, three times the 178 x 118 meter window, with the scale laid out where
    the screen's needle points. The needle itself is not part of the picture. Warm is a cream,
    backlit dial with black print; teal a dark dial with teal print.
*/
juce::Image makeVuDial (bool teal); // 534 x 354, ARGB
} // namespace ovrinplayer::artwork
