#include "player/FileOrdering.h"

#include "decoding/OpenAudioReader.h"
#include "platform/FolderWalk.h"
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

bool isAcceptedAudioFile (const juce::File& file)
{
    auto extension = file.getFileExtension().trimCharactersAtStart (".").toLowerCase();
    return extension.isNotEmpty() && audioFileExtensions().contains (extension) && ! file.getFileName().startsWith ("._");
}

bool filePathLess (const juce::File& a, const juce::File& b)
{
    auto parentA = a.getParentDirectory().getFullPathName();
    auto parentB = b.getParentDirectory().getFullPathName();

    if (parentA != parentB)
        return folderLess (parentA, parentB);

    return platform::naturalCompare (a.getFileName(), b.getFileName()) < 0;
}

bool hasLineBreak (const juce::String& path)
{
    return path.containsAnyOf ("\n\r");
}

juce::Array<juce::File> findAudioFiles (const juce::File& folder, const std::function<bool()>& shouldStop, SkippedFiles* skipped)
{
    const auto stop = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };
    std::vector<Entry> entries;
    std::unordered_map<juce::String, int, StringHash> folderIndex;
    juce::StringArray folderPaths;

    const auto onFile = [&] (const juce::File& file) {
        if (! isAcceptedAudioFile (file) || file.getFullPathName().contains ("__MACOSX"))
            return;

        const auto parent = file.getParentDirectory().getFullPathName();
        const auto [place, inserted] = folderIndex.emplace (parent, folderPaths.size());

        if (inserted)
            folderPaths.add (parent);

        entries.push_back ({ place->second, file.getFileName(), file });
    };

    const auto onUnusable = [&] (const platform::UnusableFile& file) {
        // Only the extension is needed to tell an audio file, and it is plain ASCII or no match.
        const auto* dot = std::strrchr (file.name, '.');

        if (skipped == nullptr || dot == nullptr || ! platform::isValidUtf8 (dot, std::strlen (dot)))
            return;

        if (! isAcceptedAudioFile (juce::File ("/x" + juce::String::fromUTF8 (dot))))
            return;

        if (file.lineBreak)
            ++skipped->lineBreaks;
        else
            ++skipped->notUtf8;
    };

    if (! platform::walkFiles (folder, stop, onFile, onUnusable))
        return {};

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

    if (! sortStoppably (entries, entryLess, stop))
        return {};

    juce::Array<juce::File> found;
    found.ensureStorageAllocated ((int) entries.size());

    for (const auto& e : entries)
        found.add (e.file);

    return found;
}
} // namespace ovrinplayer
