#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer
{
/** An audio file by its extension, not a resource-fork leftover ("._name"). */
bool isAcceptedAudioFile (const juce::File& file);

/** Natural path order: a folder's own files before those of its subfolders, 2 before 10. */
bool filePathLess (const juce::File& a, const juce::File& b);

/** Audio files a walk found but left out because no playlist can hold their paths. */
struct SkippedFiles
{
    int notUtf8 = 0;    // the path is not valid UTF-8
    int lineBreaks = 0; // the path holds a line feed or carriage return

    int total() const noexcept { return notUtf8 + lineBreaks; }
    SkippedFiles& operator+= (const SkippedFiles& other) noexcept
    {
        notUtf8 += other.notUtf8;
        lineBreaks += other.lineBreaks;
        return *this;
    }
};

/** The path holds a line break, which would split a playlist line. */
bool hasLineBreak (const juce::String& path);

/** The accepted audio files below a folder, recursively, hidden entries and "__MACOSX" skipped,
    each folder's files in natural order. The callback may stop the walk by returning true. Audio
    files whose paths are not valid UTF-8 or hold a line break are left out and counted.
*/
juce::Array<juce::File> findAudioFiles (const juce::File& folder, const std::function<bool()>& shouldStop = {}, SkippedFiles* skipped = nullptr);
} // namespace ovrinplayer
