#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer
{
/** An audio file by its extension, not a resource-fork leftover ("._name"). */
bool isAcceptedAudioFile (const juce::File& file);

/** Natural path order: a folder's own files before those of its subfolders, 2 before 10. */
bool filePathLess (const juce::File& a, const juce::File& b);

/** The accepted audio files below a folder, recursively, hidden entries and "__MACOSX" skipped,
    each folder's files in natural order. The callback may stop the walk by returning true.
*/
juce::Array<juce::File> findAudioFiles (const juce::File& folder, const std::function<bool()>& shouldStop = {});
} // namespace ovrinplayer
