#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ovrinplayer::platform
{
/** A file the walk found but cannot hand on: its path is not valid UTF-8 (an old rip named in
    Latin-1, say), or it holds a line break. Such a path cannot be shown, stored in a playlist of
    lines or even opened again through the framework's strings.
*/
struct UnusableFile
{
    const char* name = nullptr; // the file's own name, raw bytes, null-terminated
    bool lineBreak = false;     // the path is valid UTF-8 but holds a line feed or carriage return
};

/** Walks a folder tree in no particular order: every regular file below it, symbolic links
    followed but no folder entered twice, entries whose names start with "." skipped. Files whose
    whole path is usable go to onFile; the others to onUnusable. stop is asked before each entry
    and ends the walk when it returns true, which this then returns.
*/
bool walkFiles (const juce::File& folder,
                const std::function<bool()>& stop,
                const std::function<void (const juce::File&)>& onFile,
                const std::function<void (const UnusableFile&)>& onUnusable);

/** The text is valid UTF-8. */
bool isValidUtf8 (const char* text, size_t length) noexcept;
} // namespace ovrinplayer::platform
