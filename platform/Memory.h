// Large blocks of memory straight from the system, for the archive tree.
#pragma once

#include <cstddef>

// Blocks from this size up are worth asking the system for: on Linux they
// are backed by 2 MiB pages where the kernel offers them, and a 2 MiB page
// costs a small part of what its 512 pages of 4 KiB cost to fault in.
constexpr size_t kLargeBlockSize = 2 * 1024 * 1024;

// At least `bytes` of fresh memory, zero; *reserved receives how much was
// taken, to give to FreeLarge. Null when the system has none to give.
void* AllocateLarge(size_t bytes, size_t* reserved);
void FreeLarge(void* block, size_t reserved);
