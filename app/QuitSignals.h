#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace ovrinplayer
{
/** Turns SIGTERM and SIGINT into a call on the message thread, so that a logout or an interrupt
    quits the way the close button does and the state is saved.

    The handler only writes a byte to a pipe; the message loop watches the pipe's other end.
    One object at a time; the previous handlers come back when it goes.
*/
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuit);
    ~QuitSignals();

    bool isActive() const noexcept { return readFd >= 0; }

private:
    std::function<void()> onQuit;
    int readFd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};
} // namespace ovrinplayer
