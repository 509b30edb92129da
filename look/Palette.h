#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrin
{
/** The fixed colours shared by every painted surface; the finish-dependent screen colours
    belong to the skin instead.
*/
struct Palette
{
    juce::Colour windowBackground { 0xff070707 };
    juce::Colour buttonFace { 0xff191919 };
    juce::Colour popupOutline { 0xff272727 };
    juce::Colour plate { 0xff26262a };
    juce::Colour muted { 0xff8a8a8a };
    juce::Colour ink { 0xfff0ede6 };
    juce::Colour accent { 0xfff5c400 };
    juce::Colour alert { 0xffff1e12 };
};

inline const Palette palette {};
} // namespace ovrin
