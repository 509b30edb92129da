#pragma once

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
    #define OVRIN_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer)
        #define OVRIN_SANITIZED_ALLOCATOR 1
    #endif
#endif

namespace ovrintest
{
/** Counts the allocations and frees made on the calling thread while it exists. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    std::size_t allocations() const noexcept;
    std::size_t frees() const noexcept;

    /** The thread sanitizer keeps operator new for itself, so there the counter sees every malloc
        and free of the thread, the system libraries' own included, where elsewhere it sees only
        operator new and delete.
    */
#ifdef OVRIN_SANITIZED_ALLOCATOR
    static constexpr bool seesLibraryAllocations = true;
#else
    static constexpr bool seesLibraryAllocations = false;
#endif

private:
    std::size_t startAllocations, startFrees;
};
} // namespace ovrintest
