#pragma once

#include <array>
#include <cstddef>

namespace ovrintest
{
/** Counts the mutex locks (blocking and tried) made on the calling thread while it exists, and
    remembers the first few distinct mutexes locked. Only the test programs that link it count.
*/
class LockCounter
{
public:
    static constexpr std::size_t maxMutexes = 8;

    LockCounter() noexcept;
    ~LockCounter();

    std::size_t locks() const noexcept;
    /** The distinct mutexes locked so far on this thread by any live counter (at most maxMutexes). */
    std::size_t distinctMutexes() const noexcept;
    const void* mutex (std::size_t index) const noexcept;

    /** Forgets the distinct mutexes seen so far. */
    static void forgetMutexes() noexcept;

private:
    std::size_t startLocks;
};
} // namespace ovrintest
