// An index of a directory's entries by name, for the duplicate tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// Open addressing over (hash, position) pairs: the names stay in the nodes
// and the index holds where in its directory's list each one is, so a slot
// is 8 bytes and an entry costs no allocation. The table comes from calloc,
// which takes fresh pages from the system already zero instead of clearing
// them again: a folder of fifty thousand files grows its table to 1 MiB.
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;
    ~NameIndex() { std::free(slots_); }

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

    // Throws std::bad_alloc, leaving the index as it was.
    void Insert(uint32_t hash, size_t position)
    {
        if (2 * (count_ + 1) > capacity())
            Grow();
        Place(hash, static_cast<uint32_t>(position + 1));
        ++count_;
    }

private:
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

    void Grow()
    {
        const size_t capacity = slots_ ? 2 * (mask_ + 1) : 64;
        Slot* old = slots_;
        const size_t oldCapacity = this->capacity();
        Slot* fresh = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
        if (!fresh)
            throw std::bad_alloc();
        slots_ = fresh;
        mask_ = capacity - 1;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i].position)
                Place(old[i].hash, old[i].position);
        std::free(old);
    }

    Slot* slots_ = nullptr;  // a power of two in size, at most half full
    size_t mask_ = 0;
    size_t count_ = 0;
};
