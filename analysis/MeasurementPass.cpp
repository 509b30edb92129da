#include "MeasurementPass.h"

namespace ovrinplayer
{
MeasureOutcome measure (MeasureHost&, const juce::File&, const std::weak_ptr<const void>&, AnalysisResult&)
{
    return MeasureOutcome::failed;
}

const char* outcomeName (MeasureOutcome outcome) noexcept
{
    switch (outcome)
    {
        case MeasureOutcome::complete:
            return "complete";
        case MeasureOutcome::partial:
            return "partial";
        case MeasureOutcome::failed:
            return "failed";
        case MeasureOutcome::preempted:
            return "preempted";
    }

    return "failed";
}
} // namespace ovrinplayer
