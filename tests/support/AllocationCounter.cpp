// Counts the allocations and frees of the test program, so that a test can prove that a piece of
// code allocates and frees nothing on its own thread.

#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// A depth rather than a flag lets counters nest: with two alive on one thread it is 2, and
// counting goes on until both are gone.
thread_local int countingDepth = 0;
// The totals only grow; a counter notes them at its start and reports the difference, so a nested
// counter disturbs no outer one.
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;

void countAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocationCount;
}

void countFree() noexcept
{
    if (countingDepth > 0)
        ++freeCount;
}
} // namespace

#ifdef OVRIN_SANITIZED_ALLOCATOR

// The thread sanitizer's runtime owns the allocation functions and cannot have them replaced; it
// reports every allocation and free to hooks instead, malloc's from the codec libraries included.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
// The variable exists to have its initialiser install the hooks during static initialisation.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks ([] (const volatile void*, std::size_t) { countAllocation(); },
                                                                                       [] (const volatile void* p) {
                                                                                           // Freeing null releases nothing and is not counted,
                                                                                           // matching release() in the other branch.
                                                                                           if (p != nullptr)
                                                                                               countFree();
                                                                                       });
} // namespace

#else

namespace
{
// Reports failure as null, so that the throwing and the nothrow operators can share it. An
// alignment of 0 means the default one.
void* allocate (std::size_t size, std::size_t alignment = 0)
{
    countAllocation();

    // operator new must return a non-null pointer even for zero bytes, while malloc (0) may return
    // null, which the callers would take for a lack of memory.
    if (size == 0)
        size = 1;

    void* p = nullptr;

    // malloc already aligns for max_align_t. Where that is 16, a request for 16 stays with malloc
    // and one for 64 goes to posix_memalign.
    if (alignment > alignof (std::max_align_t))
    {
        if (posix_memalign (&p, alignment, size) != 0)
            p = nullptr;
    }
    else
    {
        p = std::malloc (size);
    }

    return p;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;

    countFree();
    // free accepts memory from both malloc and posix_memalign, so a single release serves every
    // form of delete, whatever size or alignment it is passed.
    std::free (p);
}
} // namespace

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;

    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }

void* operator new (std::size_t size, std::align_val_t a)
{
    if (auto* p = allocate (size, (std::size_t) a))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t a)
{
    if (auto* p = allocate (size, (std::size_t) a))
        return p;

    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

#endif

namespace ovrintest
{
// The totals are per thread, so a counter has to be created, read and destroyed on the same
// thread.
AllocationCounter::AllocationCounter() noexcept
    : startAllocations (allocationCount)
    , startFrees (freeCount)
{
    ++countingDepth;
}

AllocationCounter::~AllocationCounter()
{
    --countingDepth;
}

// If an outer counter started at a total of 10 and an inner one at 12, a total of 15 reads as 5
// and 3.
std::size_t AllocationCounter::allocations() const noexcept { return allocationCount - startAllocations; }
std::size_t AllocationCounter::frees() const noexcept { return freeCount - startFrees; }
} // namespace ovrintest
