#pragma once

#include <juce_core/juce_core.h>

#include <map>

#include <sys/types.h>

namespace ovrintest
{
/** A program started in the background in a given folder, with some environment variables
    replaced, its output in a file. It is killed and reaped when the object goes, whatever the
    test did.
*/
class ProgramProcess
{
public:
    ProgramProcess (const juce::StringArray& command,
                    const std::map<juce::String, juce::String>& environment,
                    const juce::File& workingDirectory,
                    const juce::File& outputFile);
    ~ProgramProcess();

    bool started() const noexcept { return pid > 0; }
    bool isRunning();
    void sendSignal (int signalNumber);
    /** The exit code; -1 while it still runs after the time-out, -2 when a signal ended it. */
    int waitForExit (int timeoutMs);
    juce::String output() const { return outputFile.loadFileAsString(); }

private:
    bool reap (bool block);

    pid_t pid = -1;
    int status = 0;
    bool ended = false;
    juce::File outputFile;

    JUCE_DECLARE_NON_COPYABLE (ProgramProcess)
};
} // namespace ovrintest
