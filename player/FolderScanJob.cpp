#include "FolderScanJob.h"

#include "FileOrdering.h"

#include "platform/NaturalCompare.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace ovrinplayer
{
namespace
{
    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    /** A kept file with what its order needs, worked out once: the rank of its folder and its name. */
    struct Entry
    {
        int folderRank;
        juce::String name;
        juce::File file;
    };

    /** The order of filePathLess, on the precomputed parts. */
    bool entryLess (const Entry& a, const Entry& b)
    {
        if (a.folderRank != b.folderRank)
            return a.folderRank < b.folderRank;

        return platform::naturalCompare (a.name, b.name) < 0;
    }

    bool folderLess (const juce::String& a, const juce::String& b)
    {
        auto c = platform::naturalCompare (a, b);

        if (c == 0)
            c = std::strcmp (a.toRawUTF8(), b.toRawUTF8());

        return c < 0;
    }

    /** Sorts in runs that are merged one at a time, so that a stop request is seen between them
        even in a folder of a hundred thousand files. False when stopped (the order is then unfinished).
    */
    template <typename Less, typename Stop>
    bool sortStoppably (std::vector<Entry>& entries, Less less, Stop shouldStop)
    {
        constexpr size_t run = 1024;
        const auto size = entries.size();
        const auto at = [&entries] (size_t i) { return entries.begin() + (std::ptrdiff_t) i; };

        for (size_t start = 0; start < size; start += run)
        {
            if (shouldStop())
                return false;

            std::sort (at (start), at (std::min (start + run, size)), less);
        }

        for (size_t width = run; width < size; width *= 2)
        {
            for (size_t start = 0; start + width < size; start += 2 * width)
            {
                if (shouldStop())
                    return false;

                std::inplace_merge (at (start), at (start + width), at (std::min (start + 2 * width, size)), less);
            }
        }

        return true;
    }
} // namespace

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

bool FolderScanJob::scanFolder (const juce::File& folder)
{
    std::vector<Entry> entries;
    std::unordered_map<juce::String, int, StringHash> folderIndex;
    juce::StringArray folderPaths;

    for (const auto& entry : juce::RangedDirectoryIterator (folder,
                                                            true,
                                                            "*",
                                                            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (shouldAbort())
            return false;

        if (entry.isDirectory())
            continue;

        const auto& file = entry.getFile();

        if (! isAcceptedAudioFile (file) || file.getFullPathName().contains ("__MACOSX"))
            continue;

        const auto parent = file.getParentDirectory().getFullPathName();
        const auto [place, inserted] = folderIndex.emplace (parent, folderPaths.size());

        if (inserted)
            folderPaths.add (parent);

        entries.push_back ({ place->second, file.getFileName(), file });
    }

    // Folders are ranked once, so that sorting the files compares whole paths no more.
    std::vector<int> order ((size_t) folderPaths.size());

    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int) i;

    std::sort (order.begin(), order.end(), [&folderPaths] (int a, int b) { return folderLess (folderPaths[a], folderPaths[b]); });

    std::vector<int> rank (order.size());

    for (size_t i = 0; i < order.size(); ++i)
        rank[(size_t) order[i]] = (int) i;

    for (auto& e : entries)
        e.folderRank = rank[(size_t) e.folderRank];

    if (! sortStoppably (entries, entryLess, [this] { return shouldAbort(); }))
        return false;

    result.files.ensureStorageAllocated (result.files.size() + (int) entries.size());

    for (const auto& e : entries)
        result.files.add (e.file);

    return true;
}

juce::ThreadPoolJob::JobStatus FolderScanJob::runJob()
{
    for (const auto& folder : folders)
    {
        if (! scanFolder (juce::File (folder)) || shouldAbort())
        {
            result.aborted = true;
            result.files.clear();
            break;
        }
    }

    juce::MessageManager::callAsync ([aliveFlag = alive, delivery = std::move (deliver), r = std::move (result)]() mutable {
        auto owner = aliveFlag.lock();

        if (owner != nullptr && *owner)
            delivery (std::move (r));
    });
    return jobHasFinished;
}
} // namespace ovrinplayer
