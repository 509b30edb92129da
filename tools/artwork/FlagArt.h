#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer::artwork
{
/** The national flags of the flag finishes, in the order of the finish table: usa, netherlands,
    uk, germany, belgium, brazil, japan, italy, canada, spain, france, greece, chile,
    southafrica, turkey, australia.
*/
constexpr int numFlags = 16;

/** Width / height of the flag's official proportions; 1.5 for an index out of range. */
float flagAspectRatio (int flag);

/** Paints the whole flag filling the area exactly (the caller keeps the aspect ratio).
    An index out of range paints nothing. The lettering on Brazil's and Spain's flags is set in
    the art typefaces on first use, so set their folder (setArtFontFolder) before that.
*/
void paintFlag (juce::Graphics& g, int flag, juce::Rectangle<float> area);
} // namespace ovrinplayer::artwork
