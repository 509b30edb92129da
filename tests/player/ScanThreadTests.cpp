#include "player/ScanThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
using namespace ovrinplayer;

TEST (ScanThread, RunsItsTasksInTurnAndItsEndWaitsForTheOneRunning)
{
    std::mutex orderLock;
    std::vector<int> order;
    std::atomic<bool> ending { false }, finished { false };
    juce::WaitableEvent slowStarted;

    {
        ScanThread scans;

        for (int i = 0; i < 3; ++i)
            scans.add ([&, i] {
                const std::lock_guard<std::mutex> sl (orderLock);
                order.push_back (i);
            });

        // A scan on a slow disk, still walking when its owner goes: the end waits for it where a
        // pool would have killed the thread, and the process with it.
        scans.add ([&] {
            slowStarted.signal();

            while (! ending)
                juce::Thread::yield();

            juce::Thread::sleep (300); // the slow disk
            finished = true;
        });

        ASSERT_TRUE (slowStarted.wait (10000));
        ending = true;
    }

    EXPECT_TRUE (finished);
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));
}

TEST (ScanThread, AThreadNeverGivenATaskNeverStarts)
{
    // Nothing to wait for or to stop: a player that never scans costs no thread.
    const auto threadsBefore = juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);

    {
        ScanThread scans;
        EXPECT_EQ (juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories), threadsBefore);
    }
}
} // namespace
