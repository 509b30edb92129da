#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ovrinplayer::platform
{
/** Replaces a file whole or not at all. The content goes to a temporary file beside the target
    (see safeWriteTemporaryFile), every write checked, synced to the disk and then renamed over
    the target, so a reader or a crash finds either the old file or the complete new one.

    writeContent writes through the stream it is given and returns false to give up. On any
    failure, its own included, the target keeps its old content, the temporary file is removed
    and the result says what went wrong. A temporary file left by a write cut short is replaced.
*/
juce::Result writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent);

/** The same for a block of bytes. */
juce::Result writeFileSafely (const juce::File& target, const void* data, size_t numBytes);

/** The one temporary file of a target: its name with ".tmp" appended, in the same folder, so that
    the rename never crosses file systems and a save cut short leaves one file behind.
*/
juce::File safeWriteTemporaryFile (const juce::File& target);

/** Writes every byte to an open descriptor, through short writes and interruptions, then syncs it
    to the disk; fails on the first write or sync the system refuses (a full disk, say).
*/
juce::Result writeAllAndSync (int fileDescriptor, const void* data, size_t numBytes);
} // namespace ovrinplayer::platform
