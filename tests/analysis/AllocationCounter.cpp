/*
 * Replaces the global operator new and delete so that an AllocationCounter can tell how often its
 * thread used them. The operators end in allocate, allocateAligned or release, which add to
 * thread-local totals only while counting is set. The totals are never reset; a counter notes them
 * at construction and subtracts later, so counters can nest. The memory comes from malloc or
 * aligned_alloc, which is why one release with free serves every form of delete.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local size_t allocations = 0;
thread_local size_t releases = 0;

void release (void* p) noexcept
{
    if (counting && p != nullptr)
        ++releases;

    std::free (p);
}

void* allocate (size_t size)
{
    if (counting)
        ++allocations;

    // operator new must return a non-null pointer even for size 0, whereas malloc (0) may return
    // null.
    if (size == 0)
        size = 1;

    for (;;)
    {
        if (auto* p = std::malloc (size))
            return p;

        // A handler may free some memory, so the allocation is tried again after each call.
        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* allocateAligned (size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;

    const auto align = static_cast<size_t> (alignment);
    // Rounds up to a multiple of the alignment for aligned_alloc: 20 bytes at alignment 16 become
    // 32.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

    for (;;)
    {
        if (auto* p = std::aligned_alloc (align, rounded))
            return p;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}
} // namespace

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void* operator new (size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    // The operator is noexcept, so an exception from allocate or the handler must end here.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, size_t) noexcept { release (p); }
void operator delete[] (void* p, size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }

namespace ovrintest
{
AllocationCounter::AllocationCounter() noexcept
    : start (allocations)
    , startReleases (releases)
    , wasCounting (counting)
{
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    // Restoring the earlier value instead of clearing it lets an outer counter go on counting.
    counting = wasCounting;
}

size_t AllocationCounter::count() const noexcept
{
    return allocations - start;
}

size_t AllocationCounter::released() const noexcept
{
    return releases - startReleases;
}
} // namespace ovrintest
