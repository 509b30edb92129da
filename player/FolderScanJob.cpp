/*
 * Walks the given folders one after another and gathers their audio files into one result. The
 * constructor notes the playlist generation; a changed generation or a dead owner makes
 * shouldAbort true, which ends the walk. run then moves the result and the callback into a
 * message-thread call, so it can work only once per job.
 */
#include "FolderScanJob.h"

#include "FileOrdering.h"

namespace ovrinplayer
{

FolderScanJob::FolderScanJob (const juce::StringArray& foldersToScan,
                              bool play,
                              const std::atomic<int>& generation,
                              int userActionsAtStart,
                              platform::LifetimeToken::Watch ownerWatch,
                              Delivery delivery,
                              StepCounter stepCounter)
    : folders (foldersToScan)
    , playlistGeneration (generation)
    , owner (std::move (ownerWatch))
    , deliver (std::move (delivery))
    , steps (std::move (stepCounter))
{
    result.play = play;
    result.generation = generation.load();
    result.userActions = userActionsAtStart;
}

bool FolderScanJob::shouldAbort() const
{
    if (steps != nullptr)
        ++*steps;

    // The generation lives in the owner, whose scan thread waits for this job before the owner goes.
    return ! owner.isAlive() || playlistGeneration.load() != result.generation;
}

void FolderScanJob::run()
{
    for (const auto& folder : folders)
    {
        auto found = findAudioFiles (
            juce::File (folder),
            [this] { return shouldAbort(); },
            &result.skipped);

        if (shouldAbort())
        {
            // An aborted scan is still posted, with no files, so the receiver can count every scan
            // as finished.
            result.aborted = true;
            result.files.clear();
            break;
        }

        result.files.addArray (found);
    }

    juce::MessageManager::callAsync ([watch = owner, delivery = std::move (deliver), r = std::move (result)]() mutable {
        // The owner may have gone while the message was queued, so it is asked again here.
        if (watch.isAlive())
            delivery (std::move (r));
    });
}
} // namespace ovrinplayer
