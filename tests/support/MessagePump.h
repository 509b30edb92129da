#pragma once

#include <functional>

namespace ovrintest
{
/** Makes the calling thread the message thread, once per process. */
void ensureMessageThread();

/** Runs the calls posted to the message thread until the condition holds or the time is up. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs);

/** A condition that holds once every call posted before it was made has run, for checking that
    nothing more arrives without waiting for a time.
*/
std::function<bool()> deliveredNow();

/** Polls a condition every 20 ms, running no posted calls, until it holds or the time is up. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs the posted calls for a while. */
void pumpMessagesFor (int milliseconds);
} // namespace ovrintest
