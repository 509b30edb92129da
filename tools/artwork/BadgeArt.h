#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer::artwork
{
/** The maker's round metal badge for the about panel, transparent outside the circle. */
juce::Image makeBadge(); // 512 x 512, ARGB
} // namespace ovrinplayer::artwork
