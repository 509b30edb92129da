#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

namespace ovrinplayer
{
/** One thread that runs the folder scans in turn, started with the first. Its destruction waits
    for the task that runs, which stops soon once its owner has said so, rather than killing the
    thread after a time-out as the framework's pool does: a killed thread takes the process with
    it, and a scan held up by a slow disk is no reason to crash.
*/
class ScanThread : private juce::Thread
{
public:
    ScanThread();
    ~ScanThread() override;

    /** Queues a task; tasks run one at a time in the order they came. Tasks still queued when
        the thread goes are dropped unrun. */
    void add (std::function<void()> task);

private:
    void run() override;

    juce::CriticalSection lock;
    std::deque<std::function<void()>> tasks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanThread)
};
} // namespace ovrinplayer
