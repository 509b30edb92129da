#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer::artwork
{
/** The drawer under the faceplate at twice its 1280 x 330 size (2560 x 660, RGB): the finish
    continuing below the plate, with a recessed well where the playlist table sits.
*/
juce::Image makeDrawer (int finish);
} // namespace ovrinplayer::artwork
