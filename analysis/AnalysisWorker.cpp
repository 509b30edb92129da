/*
 * Builds a named thread object around a track callback and a cache file; constructing it does not
 * start the thread.
 */
#include "AnalysisWorker.h"

namespace ovrinplayer
{
// The callback is moved into shared ownership, so a copy of the pointer keeps it alive.
AnalysisWorker::AnalysisWorker (const juce::File& cacheFile, TrackCallback callback)
    : juce::Thread ("Ovrin analysis")
    , onTrackChanged (std::make_shared<TrackCallback> (std::move (callback)))
    , cache (cacheFile)
{
}

AnalysisWorker::~AnalysisWorker() = default;

void AnalysisWorker::enqueue (const std::shared_ptr<Track>&) {}

void AnalysisWorker::requestPriority (const std::shared_ptr<Track>&) {}

bool AnalysisWorker::isPriorityTrack (const std::weak_ptr<const void>&) { return false; }

AnalysisWorker::Job AnalysisWorker::nextJob() { return {}; }

void AnalysisWorker::run() {}
} // namespace ovrinplayer
