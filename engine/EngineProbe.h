#pragma once

#include "Engine.h"

namespace ovrinplayer
{
/** Write access to what the engine publishes, for the screens' tests and benchmarks that show
    made-up output without playing any.
*/
struct EngineProbe
{
    static auto& latestToken (Engine& e) noexcept { return e.latestToken; }
    static auto& currentToken (Engine& e) noexcept { return e.currentToken; }
    static auto& lengthSeconds (Engine& e) noexcept { return e.lengthSeconds; }
    static auto& noDevice (Engine& e) noexcept { return e.deviceFollower.noDevice; }
    static auto& levels (Engine& e) noexcept { return e.levels; }
    static auto& scope (Engine& e) noexcept { return e.scope; }
    static auto& scopeWrite (Engine& e) noexcept { return e.scopeWrite; }
    static auto& deviceSampleRate (Engine& e) noexcept { return e.deviceSampleRate; }
    static auto& positionSeconds (Engine& e) noexcept { return e.positionSeconds; }
    static LoudnessMeter& meter (Engine& e) noexcept { return e.meter; }
    static juce::TimeSliceThread& readAheadThread (Engine& e) noexcept { return e.readAheadThread; }

    /** The newest stream (the one waiting to be promoted, else the current one) has the next two
        seconds buffered, or all that is left of it. Only while no audio callback runs.
    */
    static bool isBufferedAhead (Engine& e)
    {
        const juce::SpinLock::ScopedLockType sl (e.streamLock);
        auto* stream = e.nextPending && e.next != nullptr ? e.next.get() : e.current.get();
        return stream == nullptr || stream->isBufferedAhead (2.0);
    }
};
} // namespace ovrinplayer
