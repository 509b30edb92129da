#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ovrinplayer::artwork
{
/** The faceplate of a finish at twice its 1280 x 636 size (2560 x 1272, RGB): screen windows,
    push buttons with their legends, lamp holes, the volume knob with its scale and the brand,
    all at the panel's geometry. The same finish always gives the same pixels.
*/
juce::Image makePlate (int finish);

/** The 1200 x 104 strip of the plate from (40, 508) at twice the resolution (2400 x 208, RGB)
    with every button pressed in; outside the buttons it is the plate itself.
*/
juce::Image makePressedStrip (int finish);

struct PlatePictures
{
    juce::Image plate, pressed;
};

/** Both pictures of a finish, drawn over one material so that they match pixel for pixel. */
PlatePictures makePlatePictures (int finish);

/** Builds the printed texts' outlines once. Call it before drawing plates on several threads:
    typefaces must not be read by two threads at once.
*/
void preparePlatePrint();

/** A legend the plates print, in faceplate pixels: each of its marks (a letter, a tick of the
    knob's scale, a button cap's symbol) as an outline of its own.
*/
struct PlateLegend
{
    juce::String text;
    std::vector<juce::Path> marks;
};

/** Every legend on a finish's plate, the same on all finishes; the caps' symbols as they sit
    with the buttons up or pressed in.
*/
std::vector<PlateLegend> plateLegends (bool pressed);
} // namespace ovrinplayer::artwork
