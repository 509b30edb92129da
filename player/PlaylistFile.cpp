#include "PlaylistFile.h"

#include "platform/PathText.h"

namespace ovrinplayer
{
juce::Array<juce::File> PlaylistFile::read (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    juce::Array<juce::File> files;

    for (const auto& line : lines)
        if (line.trim().isNotEmpty() && platform::isAbsolutePathText (line))
            files.add (juce::File (line));

    return files;
}

juce::File PlaylistFile::temporaryFileFor (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".tmp");
}

bool PlaylistFile::write (const juce::File& file, const juce::StringArray& paths)
{
    const auto text = paths.joinIntoString ("\n");
    const auto tempFile = temporaryFileFor (file);

    // The stream would append to what an earlier, cut-short write left behind.
    if (! tempFile.deleteFile())
        return false;

    juce::TemporaryFile temporary (file, tempFile);

    {
        juce::FileOutputStream out (tempFile);

        if (! out.openedOk())
            return false;

        const auto bytes = text.getNumBytesAsUTF8();

        if (bytes > 0 && ! out.write (text.toRawUTF8(), bytes))
            return false;

        out.flush(); // syncs to the disk, so a crash after the rename finds the whole text

        if (out.getStatus().failed() || tempFile.getSize() != (juce::int64) bytes)
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace ovrinplayer
