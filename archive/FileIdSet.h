// A set of file identities, as an extraction keeps the files it made: open
// addressing in one table, no allocation per file. The numbers come from the
// file system, not from the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Folders.h"

class FileIdSet {
public:
    void Insert(const EntryId& id)
    {
        if (Empty(id)) {
            hasEmpty_ = true;
            return;
        }
        if ((used_ + 1) * 2 > slots_.size())
            Grow();
        Place(id);
    }
    bool Contains(const EntryId& id) const
    {
        if (Empty(id))
            return hasEmpty_;
        if (slots_.empty())
            return false;
        for (size_t i = Start(id);; i = (i + 1) & (slots_.size() - 1)) {
            if (Empty(slots_[i]))
                return false;
            if (slots_[i] == id)
                return true;
        }
    }

private:
    // An unused slot holds the identity no file system gives; that one is
    // kept aside.
    static bool Empty(const EntryId& id) { return id.volume == 0 && id.index == 0; }
    size_t Start(const EntryId& id) const
    {
        const uint64_t h = (id.index ^ (id.volume << 32 | id.volume >> 32)) * 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
    }
    void Place(const EntryId& id)
    {
        size_t i = Start(id);
        for (; !Empty(slots_[i]); i = (i + 1) & (slots_.size() - 1))
            if (slots_[i] == id)
                return;
        slots_[i] = id;
        ++used_;
    }
    void Grow()
    {
        std::vector<EntryId> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        used_ = 0;
        for (const EntryId& id : old)
            if (!Empty(id))
                Place(id);
    }

    std::vector<EntryId> slots_;  // a power of two, at most half taken
    size_t used_ = 0;
    bool hasEmpty_ = false;
};
