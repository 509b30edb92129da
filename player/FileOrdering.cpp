#include "player/FileOrdering.h"

#include "decoding/OpenAudioReader.h"
#include "platform/NaturalCompare.h"

#include <algorithm>

namespace ovrinplayer
{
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
    {
        auto c = platform::naturalCompare (parentA, parentB);

        if (c == 0)
            c = std::strcmp (parentA.toRawUTF8(), parentB.toRawUTF8());

        return c < 0;
    }

    return platform::naturalCompare (a.getFileName(), b.getFileName()) < 0;
}

juce::Array<juce::File> findAudioFiles (const juce::File& folder, const std::function<bool()>& shouldStop)
{
    juce::Array<juce::File> found;

    for (const auto& entry : juce::RangedDirectoryIterator (folder,
                                                            true,
                                                            "*",
                                                            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (shouldStop != nullptr && shouldStop())
            return {};

        auto file = entry.getFile();

        if (! entry.isDirectory() && isAcceptedAudioFile (file) && ! file.getFullPathName().contains ("__MACOSX"))
            found.add (file);
    }

    std::sort (found.begin(), found.end(), filePathLess);
    return found;
}
} // namespace ovrinplayer
