#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer
{
/** What readTags found in one file. */
struct TagInfo
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::MemoryBlock picture; // the bytes of one embedded (or folder) picture, empty when none
    bool pictureFinal = false; // the picture held may no longer be replaced
    bool wantPicture = false;
};
} // namespace ovrinplayer
