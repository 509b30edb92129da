#include "FolderScanJob.h"

#include "FileOrdering.h"

namespace ovrinplayer
{

FolderScanJob::FolderScanJob (const juce::StringArray& foldersToScan,
                              bool play,
                              const std::atomic<int>& generation,
                              int userActionsAtStart,
                              std::weak_ptr<bool> aliveFlag,
                              Delivery delivery)
    : juce::ThreadPoolJob ("Folder scan")
    , folders (foldersToScan)
    , playlistGeneration (generation)
    , alive (std::move (aliveFlag))
    , deliver (std::move (delivery))
{
    result.play = play;
    result.generation = generation.load();
    result.userActions = userActionsAtStart;
}

bool FolderScanJob::shouldAbort() const
{
    auto owner = alive.lock();

    // The generation lives in the owner, whose pool waits for this job before the owner goes.
    return owner == nullptr || ! *owner || shouldExit() || playlistGeneration.load() != result.generation;
}

juce::ThreadPoolJob::JobStatus FolderScanJob::runJob()
{
    for (const auto& folder : folders)
    {
        auto found = findAudioFiles (juce::File (folder), [this] { return shouldAbort(); });

        if (shouldAbort())
        {
            result.aborted = true;
            result.files.clear();
            break;
        }

        result.files.addArray (found);
    }

    juce::MessageManager::callAsync ([aliveFlag = alive, delivery = std::move (deliver), r = std::move (result)]() mutable {
        auto owner = aliveFlag.lock();

        if (owner != nullptr && *owner)
            delivery (std::move (r));
    });
    return jobHasFinished;
}
} // namespace ovrinplayer
