#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer::artwork
{
/** The product's typefaces for the artwork, read from the font files the build installs, since
    the pictures are drawn before anything is embedded. Set the folder once, before drawing.
*/
void setArtFontFolder (const juce::File& folder);

/** A font from one of the files in that folder ("Oswald-600.ttf", "Inter-500.ttf", ...), at a
    height in pixels; the framework's default sans-serif when the file cannot be read.
*/
juce::Font artFont (const juce::String& fileName, float height);
} // namespace ovrinplayer::artwork
