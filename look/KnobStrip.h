#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrin
{
/** A filmstrip of knob frames in rows of `columns` square cells, frame 0 at the top left, and
    the strip rescaled for the pixel size last drawn. The encoded picture is not copied: it must
    stay in place, unchanged, while a look draws with it.
*/
struct KnobStrip
{
    const void* imageData = nullptr;
    int imageSize = 0;
    int frameCount = 128;
    int columns = 16;
    float knobFraction = 0.7714f;
    float centreLift = 0.0518f;
    float radiusScale = 0.66f;

    juce::Image strip;
    int stripFrameSize = 0;
};
} // namespace ovrin
