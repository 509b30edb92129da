#include "PlaylistFile.h"

#include "platform/FolderWalk.h"
#include "platform/PathText.h"
#include "platform/SafeWrite.h"

#include <cstring>
#include <vector>

namespace ovrinplayer
{
namespace
{
    /** The path as the system resolves its names, where ".." at the root stays there. The
        framework drops such a ".." with the root itself, so "/../a" named "a" in the working
        folder and "/../~a" a user's home.
    */
    juce::String withoutDotSegments (const juce::String& path)
    {
        juce::StringArray kept;

        for (const auto& part : juce::StringArray::fromTokens (path, "/", {}))
        {
            if (part == "..")
            {
                if (! kept.isEmpty())
                    kept.remove (kept.size() - 1);
            }
            else if (part.isNotEmpty() && part != ".")
                kept.add (part);
        }

        return "/" + kept.joinIntoString ("/");
    }
} // namespace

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
        // As an editor may save it. A line with a lone surrogate names no file and would come
        // back changed from a write, like a line that is not UTF-8 below: it is passed over.
        const auto bigEndian = data[0] == '\xfe';
        const auto unitAt = [&] (size_t i) {
            const auto a = (juce::uint8) data[2 + 2 * i], b = (juce::uint8) data[3 + 2 * i];
            return (juce::uint32) (bigEndian ? (a << 8) | b : (b << 8) | a);
        };

        const auto numUnits = (size - 2) / 2;
        std::vector<juce::juce_wchar> line;
        auto whole = true;

        for (size_t i = 0; i <= numUnits; ++i)
        {
            const auto unit = i < numUnits ? unitAt (i) : (juce::uint32) '\n';

            if (unit == '\n' || unit == '\r')
            {
                if (whole && ! line.empty())
                {
                    line.push_back (0);
                    lines.add (juce::String (juce::CharPointer_UTF32 (line.data())));
                }

                line.clear();
                whole = true;
            }
            else if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < numUnits && unitAt (i + 1) >= 0xdc00 && unitAt (i + 1) < 0xe000)
            {
                line.push_back ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (unitAt (++i) - 0xdc00)));
            }
            else if (unit >= 0xd800 && unit < 0xe000)
            {
                whole = false;
            }
            else
            {
                line.push_back ((juce::juce_wchar) unit);
            }
        }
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
            files.add (juce::File (withoutDotSegments (line)));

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
