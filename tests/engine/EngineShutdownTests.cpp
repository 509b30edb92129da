#include "EngineTestSupport.h"
#include "engine/EngineProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ovrinplayer;
using namespace ovrintest;

TEST (EngineShutdown, WaitsForASlowReadAheadStepInsteadOfKillingItsThread)
{
    // A read held up by the disk for longer than a moment: killing the thread in it crashed the
    // process, and under load a thread not yet started ran on the freed engine.
    struct SlowRead : juce::TimeSliceClient
    {
        int useTimeSlice() override
        {
            started.signal();
            release.wait (-1);
            finished = true;
            return -1;
        }

        juce::WaitableEvent started, release;
        std::atomic<bool> finished { false };
    };

    SlowRead slow;
    ensureMessageThread();
    auto engine = std::make_unique<Engine> (false);
    EngineProbe::readAheadThread (*engine).addTimeSliceClient (&slow);
    ASSERT_TRUE (slow.started.wait (10000));

    // Held beyond the two seconds after which the thread used to be killed.
    std::thread releaser ([&slow] {
        juce::Thread::sleep (3000);
        slow.release.signal();
    });

    engine.reset();
    EXPECT_TRUE (slow.finished);
    releaser.join();
}
