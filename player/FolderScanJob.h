#pragma once

#include "platform/LifetimeToken.h"
#include "player/FileOrdering.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ovrinplayer
{
/** What one folder scan found, with the player's counters as they were when it started. */
struct FolderScanResult
{
    juce::Array<juce::File> files;
    bool play = false;
    int generation = 0;
    int userActions = 0;
    bool aborted = false;
    SkippedFiles skipped;
};

/** Walks folders on a scan thread and posts the accepted audio files, each given folder in
    natural path order (filePathLess), to the message thread. It stops at the next entry, or
    between steps of the sort, once the owner is gone or the playlist was cleared.
*/
class FolderScanJob
{
public:
    /** Runs on the message thread, and only while the owner is alive. */
    using Delivery = std::function<void (FolderScanResult&&)>;
    /** Counts every time the scan asks whether to stop: before each entry and between sort steps. */
    using StepCounter = std::shared_ptr<std::atomic<juce::int64>>;

    FolderScanJob (const juce::StringArray& folders,
                   bool play,
                   const std::atomic<int>& playlistGeneration,
                   int userActions,
                   platform::LifetimeToken::Watch owner,
                   Delivery deliver,
                   StepCounter steps = {});

    /** The walk; on the scan thread, once. */
    void run();

private:
    bool shouldAbort() const;

    juce::StringArray folders;
    const std::atomic<int>& playlistGeneration;
    platform::LifetimeToken::Watch owner;
    Delivery deliver;
    StepCounter steps;
    FolderScanResult result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderScanJob)
};
} // namespace ovrinplayer
