#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer
{
/** "playlist.txt": one full path per line, UTF-8, no line feed after the last. */
struct PlaylistFile
{
    /** The absolute paths of the file, in order; blank lines, whitespace-only lines and lines
        that are not absolute paths are dropped, and a missing file reads as empty.
    */
    static juce::Array<juce::File> read (const juce::File& file);

    /** Writes the paths through a temporary file that replaces the old one only when it was
        written whole and flushed to the disk; on failure the old file stays as it was.
    */
    static bool write (const juce::File& file, const juce::StringArray& paths);

    /** Where a write goes before it replaces the file. */
    static juce::File temporaryFileFor (const juce::File& file);
};
} // namespace ovrinplayer
