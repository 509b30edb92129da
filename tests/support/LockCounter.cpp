// Wraps the thread library's mutex locking for the test program, so that a test can prove which
// locks a piece of code takes on its own thread. Nothing here may allocate or lock itself.

#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

namespace
{
using LockFunction = int (*) (pthread_mutex_t*);

thread_local int countingDepth = 0;
thread_local std::size_t lockCount = 0;
thread_local std::array<const void*, ovrintest::LockCounter::maxMutexes> seen {};
thread_local std::size_t seenCount = 0;

// A sanitizer's runtime wraps these functions itself: its wrapper must still see every lock, or
// the thread sanitizer reports each unlock as one of a mutex nobody holds.
LockFunction next (const char* name, const char* sanitizerName)
{
    if (auto* wrapper = ::dlsym (RTLD_DEFAULT, sanitizerName))
        return reinterpret_cast<LockFunction> (wrapper);

    return reinterpret_cast<LockFunction> (::dlsym (RTLD_NEXT, name));
}

LockFunction nextLock() { return next ("pthread_mutex_lock", "__interceptor_pthread_mutex_lock"); }
LockFunction nextTryLock() { return next ("pthread_mutex_trylock", "__interceptor_pthread_mutex_trylock"); }

// Looked up before main, while there is one thread.
const LockFunction realLock = nextLock();
const LockFunction realTryLock = nextTryLock();

void count (const void* m) noexcept
{
    if (countingDepth <= 0)
        return;

    ++lockCount;

    for (std::size_t i = 0; i < seenCount; ++i)
        if (seen[i] == m)
            return;

    if (seenCount < seen.size())
        seen[seenCount++] = m;
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    count (m);
    return (realLock != nullptr ? realLock : nextLock()) (m);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    count (m);
    return (realTryLock != nullptr ? realTryLock : nextTryLock()) (m);
}

namespace ovrintest
{
LockCounter::LockCounter() noexcept
    : startLocks (lockCount)
{
    ++countingDepth;
}

LockCounter::~LockCounter()
{
    --countingDepth;
}

std::size_t LockCounter::locks() const noexcept
{
    return lockCount - startLocks;
}

std::size_t LockCounter::distinctMutexes() const noexcept
{
    return seenCount;
}

const void* LockCounter::mutex (std::size_t index) const noexcept
{
    return index < seenCount ? seen[index] : nullptr;
}

void LockCounter::forgetMutexes() noexcept
{
    seenCount = 0;
}
} // namespace ovrintest
