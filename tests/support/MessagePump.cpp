#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own dispatcher of one message, used by its modal loops on Linux.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ovrintest
{
void ensureMessageThread()
{
    static auto* manager = juce::MessageManager::getInstance();
    jassert (manager->isThisTheMessageThread());
    juce::ignoreUnused (manager);
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    ensureMessageThread();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}
} // namespace ovrintest
