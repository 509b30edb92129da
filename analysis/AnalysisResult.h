#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ovrinplayer
{
/** What one measurement of a file gives: the values a track shows and levels by. */
struct AnalysisResult
{
    static constexpr int wavePoints = 1200;

    std::vector<float> waveform; // RMS of each 1/1200 of the file, linear, 0..4
    float lufs = -100.0f;        // integrated loudness; -100 when none
    float peak = -100.0f;        // sample peak in dBFS; -100 when none
    float bpm = 0.0f;            // 0 when none
    juce::int32 key = -1;        // 0..11 C..B major, 12..23 C..B minor, -1 when none
    bool mono = false;           // the file has one channel
    double seconds = 0.0;        // exact length
};
} // namespace ovrinplayer
