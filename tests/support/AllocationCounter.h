#pragma once

#include <cstddef>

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

private:
    std::size_t startAllocations, startFrees;
};
} // namespace ovrintest
