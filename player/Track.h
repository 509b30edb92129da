#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ovrinplayer
{
/** One playlist entry. Shared by the playlist (strong) and by background work (weak); its fields
    are written on the message thread only.
*/
struct Track
{
    explicit Track (const juce::File& f)
        : file (f)
        , title (f.getFileNameWithoutExtension())
    {
    }

    juce::File file;
    juce::String title; // the file name until the tags give one
    juce::String artist;
    juce::String album;
    juce::Image cover; // kept for the current track only
    double seconds = 0.0;
    juce::int64 id = 0; // order of adding, for the "#" column
    juce::int64 fileSize = -1;
    juce::int64 modified = -1; // milliseconds since the epoch
    bool infoKnown = false;    // the tags were read: fileSize and modified are valid
    bool analysed = false;     // an analysis result arrived, good or bad
    bool unreadable = false;
    std::vector<float> waveform; // 1200 points, kept for the current track only; displays normalise by the largest
    float lufs = -100.0f;
    bool mono = false;
    float peak = -100.0f;
    float bpm = 0.0f;
    juce::int32 key = -1;
};
} // namespace ovrinplayer
