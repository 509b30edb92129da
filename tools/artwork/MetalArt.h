#pragma once

#include "ArtFinishes.h"

namespace ovrinplayer::artwork
{
/** How a surface is lit: a brightness offset at the top and bottom edge, and a soft horizontal
    sheen band at a height (0 top, 1 bottom) with a width and strength.
*/
struct SurfaceLight
{
    float top = 0.10f;
    float bottom = -0.14f;
    float sheenAt = 0.22f;
    float sheenWidth = 0.30f;
    float sheen = 0.08f;
    float sideFall = 0.08f;
};

/** The plain colour of a metal before grain and light. */
juce::Colour metalBase (Metal metal);

/** Brushed (silver, champagne) or finely anodised (graphite) metal, grain running left to right,
    lit as given. The same arguments always give the same pixels. RGB image.
*/
juce::Image makeMetalSurface (Metal metal, int width, int height, int seed, const SurfaceLight& light);

/** The finish's material at a pixel size: its metal, and on flag finishes the flag printed over the
    brushed silver so the grain and light show through it. The flag keeps its proportions and covers
    the whole surface, centred; what does not fit is cut off.
*/
juce::Image makeFinishSurface (int finish, int width, int height, int seed, const SurfaceLight& light);

/** As above with the flag placed in a given area (in the surface's pixels); below the flag's bottom
    edge its last row continues down, so a surface under the plate carries on the plate's flag.
*/
juce::Image makeFinishSurface (int finish, int width, int height, int seed, const SurfaceLight& light, juce::Rectangle<float> flagArea);

/** The area a flag of the given aspect ratio covers when it fills the bounds without distortion. */
juce::Rectangle<float> coverArea (float aspectRatio, juce::Rectangle<float> bounds);
} // namespace ovrinplayer::artwork
