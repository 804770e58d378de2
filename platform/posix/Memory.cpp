// Large blocks mapped from the system, aligned to 2 MiB so that transparent
// huge pages can back them.
#include "platform/Memory.h"

#include <cstdint>
#include <sys/mman.h>

void* AllocateLarge(size_t bytes, size_t* reserved)
{
    const size_t size = (bytes + kLargeBlockSize - 1) / kLargeBlockSize * kLargeBlockSize;
    if (size < bytes || size + kLargeBlockSize < size)
        return nullptr;
    // Mapped with a block's worth to spare, then trimmed to the alignment.
    void* mapped = mmap(nullptr, size + kLargeBlockSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kLargeBlockSize - 1) & ~uintptr_t{kLargeBlockSize - 1};
    if (aligned > start)
        munmap(mapped, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + size), kLargeBlockSize - (aligned - start));
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, size, MADV_HUGEPAGE);  // a hint: 4 KiB pages still work without it
#endif
    *reserved = size;
    return block;
}

void FreeLarge(void* block, size_t reserved) { munmap(block, reserved); }
