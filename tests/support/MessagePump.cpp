#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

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

std::function<bool()> deliveredNow()
{
    // The queue runs in order, so this one runs after whatever was posted before it.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return [delivered] { return delivered->load(); };
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (20);
    }

    return true;
}

void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}
} // namespace ovrintest
