/*
 * Runs tasks one after another on a single background thread. Both add() and run() hold the lock
 * only while they touch the deque, so tasks can be queued while another runs.
 */
#include "ScanThread.h"

namespace ovrinplayer
{
ScanThread::ScanThread()
    : juce::Thread ("Folder scan")
{
}

ScanThread::~ScanThread()
{
    // A negative time-out waits for as long as the running task takes.
    stopThread (-1);
}

void ScanThread::add (std::function<void()> task)
{
    {
        const juce::ScopedLock sl (lock);
        tasks.push_back (std::move (task));
    }

    if (! isThreadRunning())
        startThread();

    // A signal sent before run() reaches its wait is remembered, so a task queued just after the
    // empty check still wakes the loop.
    notify();
}

void ScanThread::run()
{
    while (! threadShouldExit())
    {
        std::function<void()> task;

        {
            const juce::ScopedLock sl (lock);

            if (! tasks.empty())
            {
                task = std::move (tasks.front());
                tasks.pop_front();
            }
        }

        if (task != nullptr)
            task();
        else
            wait (-1);
    }
}
} // namespace ovrinplayer
