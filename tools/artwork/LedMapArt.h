#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer::artwork
{
constexpr int ledColumns = 31;
constexpr int ledRows = 24;

/** A flag reduced to the spectrum's 31 columns by 24 segment rows, one pixel per LED segment
    (ARGB, opaque): the whole flag, so the lit columns show it. Each segment takes the colour of
    the middle of its cell, so stripes stay clean colours instead of blends.
*/
juce::Image makeLedMap (int flag);
} // namespace ovrinplayer::artwork
