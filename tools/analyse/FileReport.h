#pragma once

#include "AnalysisResult.h"
#include "MeasurementPass.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinplayer::analyse
{
/** Everything the analysis command prints about one file. */
struct FileReport
{
    juce::String path;
    bool readable = false;
    juce::String format;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthSamples = 0;
    juce::int64 quickLengthSamples = 0;
    bool quickReadable = false;

    // As the player's tags job stores them: the file name stands in for a missing title.
    juce::String title;
    juce::String artist;
    juce::String album;
    int coverWidth = 0; // 0 when the player would show no cover
    int coverHeight = 0;

    // The measurement pass, as the player would store it; not measured with --no-measure.
    bool measured = false;
    MeasureOutcome outcome = MeasureOutcome::failed;
    AnalysisResult result;

    /** Opens the file in exact and in quick mode, as the player would, and measures it when asked. */
    static FileReport make (juce::AudioFormatManager& formats, const juce::File& file, bool measure);

    /** The report as one line of JSON, without the line end. */
    juce::String toJson() const;
};
} // namespace ovrinplayer::analyse
