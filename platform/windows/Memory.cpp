// Large blocks reserved and committed from the system. Large pages need a
// privilege that a game's tools do not have: plain pages.
#include "platform/Memory.h"

#include <windows.h>

void* AllocateLarge(size_t bytes, size_t* reserved)
{
    const size_t size = (bytes + kLargeBlockSize - 1) / kLargeBlockSize * kLargeBlockSize;
    if (size < bytes)
        return nullptr;
    // VirtualAlloc hands out 64 KiB granules; the alignment is only asked
    // for on Linux, where it decides the page size.
    void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block)
        *reserved = size;
    return block;
}

void FreeLarge(void* block, size_t) { VirtualFree(block, 0, MEM_RELEASE); }
