#include "PlaylistFile.h"

#include "platform/FolderWalk.h"
#include "platform/PathText.h"
#include "platform/SafeWrite.h"

#include <cstring>

namespace ovrinplayer
{
juce::Array<juce::File> PlaylistFile::read (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return {};

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    const auto utf16 = size >= 2 && ((data[0] == '\xff' && data[1] == '\xfe') || (data[0] == '\xfe' && data[1] == '\xff'));

    juce::StringArray lines;

    if (utf16)
    {
        // As an editor may save it; the framework decodes it whole.
        lines.addLines (file.loadFileAsString());
    }
    else
    {
        // A line that is not UTF-8 names no file the framework can open, and would come back
        // changed from a write: it is passed over.
        size_t start = size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;

        for (size_t i = start; i <= size; ++i)
        {
            if (i < size && data[i] != '\n' && data[i] != '\r')
                continue;

            if (i > start && platform::isValidUtf8 (data + start, i - start))
                lines.add (juce::String::fromUTF8 (data + start, (int) (i - start)));

            start = i + 1;
        }
    }

    juce::Array<juce::File> files;

    for (const auto& line : lines)
        if (line.trim().isNotEmpty() && platform::isAbsolutePathText (line))
            files.add (juce::File (line));

    return files;
}

juce::File PlaylistFile::temporaryFileFor (const juce::File& file)
{
    return platform::safeWriteTemporaryFile (file);
}

bool PlaylistFile::write (const juce::File& file, const juce::StringArray& paths)
{
    const auto text = paths.joinIntoString ("\n");
    return platform::writeFileSafely (file, text.toRawUTF8(), text.getNumBytesAsUTF8()).wasOk();
}
} // namespace ovrinplayer
