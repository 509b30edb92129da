#pragma once

#include "AnalysisResult.h"
#include "MeasureHost.h"

namespace ovrinplayer
{
enum class MeasureOutcome
{
    complete = 0,
    partial = 1,
    failed = 2,
    preempted = 3
};

/** Opens the file with its exact length, reads it once and fills the result: waveform, loudness,
    peak, tempo, key, mono flag and length. Gives way (preempted) when another track becomes
    current, and stops (failed) when the host exits or the track is gone. After failed or
    preempted the result must not be used.
*/
MeasureOutcome measure (MeasureHost& host, const juce::File& file, const std::weak_ptr<const void>& track, AnalysisResult& result);

/** The same pass over a reader that is already open, from its first frame to its length. A length
    under 1 gives complete with an all-zero waveform and no loudness or peak.
*/
MeasureOutcome measure (MeasureHost& host, juce::AudioFormatReader& reader, const std::weak_ptr<const void>& track, AnalysisResult& result);

/** The outcome as the analysis command prints it: "complete", "partial", "failed", "preempted". */
const char* outcomeName (MeasureOutcome outcome) noexcept;
} // namespace ovrinplayer
