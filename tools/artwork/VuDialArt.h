#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer::artwork
{
/** The VU meter's dial, three times the 178 x 118 meter window, with the scale laid out
    where the screen's needle points. The needle itself is not part of the picture.
    Warm is a cream, backlit dial with black print; teal a dark dial with teal print.
*/
juce::Image makeVuDial (bool teal); // 534 x 354, ARGB
} // namespace ovrinplayer::artwork
