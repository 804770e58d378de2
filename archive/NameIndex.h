// An index of a directory's entries by name, for the duplicate tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TreeArena.h"

// Open addressing over (hash, position) pairs: the names stay in the nodes
// and the index holds where in its directory's list each one is, so a slot
// is 8 bytes and an entry costs no allocation. Tables come from the tree's
// arena, like the nodes: a folder of fifty thousand files grows its table to
// 1 MiB, which costs a page fault or two there instead of hundreds.
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    // The position of an entry with this hash for which same(position)
    // holds, or -1.
    template <class Same>
    ptrdiff_t Find(uint32_t hash, Same same) const
    {
        if (!slots_)
            return -1;
        for (size_t i = hash & mask_; slots_[i].position; i = (i + 1) & mask_)
            if (slots_[i].hash == hash && same(static_cast<size_t>(slots_[i].position - 1)))
                return static_cast<ptrdiff_t>(slots_[i].position - 1);
        return -1;
    }

    // Throws std::bad_alloc, leaving the index as it was. Positions are
    // below 2^32 - 1: a directory block of 4 GiB holds fewer elements.
    void Insert(uint32_t hash, size_t position, TreeArena& arena)
    {
        if (2 * (count_ + 1) > capacity())
            Grow(arena);
        Place(hash, static_cast<uint32_t>(position + 1));
        ++count_;
    }

private:
    // Made when a directory reaches a few entries: room for four times as many.
    static constexpr size_t kFirstCapacity = 64;

    struct Slot {
        uint32_t hash;
        uint32_t position;  // in the directory's list, plus one; 0: empty
    };

    size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

    void Place(uint32_t hash, uint32_t position)
    {
        size_t i = hash & mask_;
        while (slots_[i].position)
            i = (i + 1) & mask_;
        slots_[i] = Slot{hash, position};
    }

    // The old table stays in the arena: all the tables a directory ever had
    // take less than twice its last one.
    void Grow(TreeArena& arena)
    {
        const size_t capacity = slots_ ? 2 * (mask_ + 1) : kFirstCapacity;
        Slot* fresh = static_cast<Slot*>(arena.AllocateZeroed(capacity * sizeof(Slot)));
        Slot* old = slots_;
        const size_t oldCapacity = this->capacity();
        slots_ = fresh;
        mask_ = capacity - 1;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].position)
                Place(old[i].hash, old[i].position);
    }

    Slot* slots_ = nullptr;  // a power of two in size, at most half full
    size_t mask_ = 0;
    size_t count_ = 0;
};
