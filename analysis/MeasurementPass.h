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

/** Reads the whole file once and fills the result: waveform, loudness, peak, tempo, key, mono
    flag and exact length. Gives way (preempted) when another track becomes current, and stops
    (failed) when the host exits or the track is gone. After failed or preempted the result
    must not be used.
*/
MeasureOutcome measure (MeasureHost& host, const juce::File& file, const std::weak_ptr<const void>& track, AnalysisResult& result);

/** The outcome as the analysis command prints it: "complete", "partial", "failed", "preempted". */
const char* outcomeName (MeasureOutcome outcome) noexcept;
} // namespace ovrinplayer
