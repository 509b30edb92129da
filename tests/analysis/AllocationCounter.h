#pragma once

#include <cstddef>

namespace ovrintest
{
/** Counts the global operator new and delete calls made by the thread that created it, while it lives.
    The test executable replaces the global allocation functions to make this possible.
*/
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    /** Allocations since construction. */
    size_t count() const noexcept;
    /** Non-null deletes since construction. */
    size_t released() const noexcept;

private:
    size_t start;
    size_t startReleases;
    bool wasCounting;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};
} // namespace ovrintest
