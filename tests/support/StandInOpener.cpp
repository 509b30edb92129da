/*
 * Puts a shell script named xdg-open in a new temporary folder at the head of PATH, so that a
 * program started by that name only records its arguments for waitForLines to poll, until the
 * destructor restores PATH.
 */
#include "StandInOpener.h"

#include "MessagePump.h"

#include <cstdlib>

namespace ovrintest
{
StandInOpener::StandInOpener()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ovrin-opener", {}))
{
    const auto opener = folder.getChildFile ("xdg-open");
    ready = folder.createDirectory()
            && opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\n", false, false, "\n")
            && opener.setExecutePermission (true);

    oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
}

StandInOpener::~StandInOpener()
{
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    folder.deleteRecursively();
}

juce::StringArray StandInOpener::waitForLines (int count, int timeoutMs) const
{
    // The script appends to "$0.args", which is its own path with a suffix.
    const auto record = folder.getChildFile ("xdg-open.args");
    juce::StringArray lines;

    pumpMessagesUntil (
        [&] {
            // Each poll reads the whole record again, so earlier lines must go first.
            lines.clear();
            lines.addLines (record.loadFileAsString().trimEnd());
            lines.removeEmptyStrings();
            return lines.size() >= count;
        },
        timeoutMs);

    return lines;
}
} // namespace ovrintest
