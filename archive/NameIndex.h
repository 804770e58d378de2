// An index of a directory's entries by name, for the duplicate tests, and
// the keyed hash it takes names by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "TreeArena.h"

// Up to eight bytes as a little-endian word, so that hashes agree on every
// host.
inline uint64_t LoadLittleEndian(const char* from, size_t count)
{
    uint64_t word = 0;
    memcpy(&word, from, count);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// SipHash with C rounds per word and D at the end, of n bytes under a
// 128-bit key.
template <int C, int D>
uint64_t SipHash(uint64_t k0, uint64_t k1, const char* p, size_t n)
{
    uint64_t v0 = k0 ^ 0x736f6d6570736575u;
    uint64_t v1 = k1 ^ 0x646f72616e646f6du;
    uint64_t v2 = k0 ^ 0x6c7967656e657261u;
    uint64_t v3 = k1 ^ 0x7465646279746573u;
    const auto rotate = [](uint64_t x, int bits) { return x << bits | x >> (64 - bits); };
    const auto round = [&] {
        v0 += v1;
        v1 = rotate(v1, 13);
        v1 ^= v0;
        v0 = rotate(v0, 32);
        v2 += v3;
        v3 = rotate(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotate(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotate(v1, 17);
        v1 ^= v2;
        v2 = rotate(v2, 32);
    };
    const auto compress = [&](uint64_t word) {
        v3 ^= word;
        for (int i = 0; i < C; ++i)
            round();
        v0 ^= word;
    };
    // Little-endian words; the last holds the bytes left and the length.
    size_t at = 0;
    for (; at + 8 <= n; at += 8)
        compress(LoadLittleEndian(p + at, 8));
    const uint64_t word = LoadLittleEndian(p + at, n - at) | static_cast<uint64_t>(n) << 56;
    compress(word);
    v2 ^= 0xff;
    for (int i = 0; i < D; ++i)
        round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Names come from archives and folders that anyone may have made. A fixed
// hash can be run backwards to make as many names of one hash as wanted,
// which all land in one run of slots and make loading them quadratic; under
// a key drawn at random once per run no names can be made for it in advance.
// The cheap hash is a keyed multiply, a few instructions a word, which no
// proof backs; the strong one is SipHash-1-3, several times dearer. An index
// starts on the cheap one and moves to the strong one for good when a run of
// slots grows long. The hashes differ from run to run; nothing that is
// printed or written depends on them.
uint32_t HashDirName(std::string_view name, bool strong);
uint32_t HashFileName(std::string_view name, std::string_view extension, bool strong);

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
        for (size_t i = hash & mask_; slots_[i].position; i = (i + 1) & mask_) {
            ++probes_;
            if (slots_[i].hash == hash && same(static_cast<size_t>(slots_[i].position - 1)))
                return static_cast<ptrdiff_t>(slots_[i].position - 1);
        }
        return -1;
    }

    // Whether the index takes the strong hashes: callers hash for Find and
    // Insert with HashDirName/HashFileName(..., Strong()).
    bool Strong() const { return strong_; }

    // strongHash(position) is the strong hash of the entry at position, for
    // the move to the strong hash. Throws std::bad_alloc, leaving the index
    // as it was. Positions are below 2^32 - 1: a directory block of 4 GiB
    // holds fewer elements.
    template <class StrongHash>
    void Insert(uint32_t hash, size_t position, TreeArena& arena, StrongHash strongHash)
    {
        const bool wasStrong = strong_;
        if (2 * (count_ + 1) > capacity())
            Rebuild(slots_ ? 2 * capacity() : kFirstCapacity, strong_, arena, strongHash);
        size_t i = Vacant(hash);
        if (!strong_ && Run(hash, i) > kLongRun)
            Rebuild(capacity(), true, arena, strongHash);
        if (strong_ != wasStrong) {
            hash = strongHash(position);
            i = Vacant(hash);
        }
        slots_[i] = Slot{hash, static_cast<uint32_t>(position + 1)};
        ++count_;
    }

    // A run of taken slots this long from where a name's hash points ends
    // the cheap hash. Random hashes in a table at most half full reach it
    // far less than once in a billion insertions. Names made for the cheap
    // hash, which nobody can do without the key but which no proof rules
    // out, cost at most this many probes each before the move, and what
    // SipHash costs after it.
    static constexpr size_t kLongRun = 128;

    // The taken slots that Find and Insert have stepped over so far: the
    // work done, a small multiple of the calls whatever the names once past
    // the runs that end the cheap hash.
    size_t Probes() const { return probes_; }

private:
    // Made when a directory reaches a few entries: room for four times as many.
    static constexpr size_t kFirstCapacity = 64;

    struct Slot {
        uint32_t hash;
        uint32_t position;  // in the directory's list, plus one; 0: empty
    };

    size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

    // The slot where an entry of this hash goes, past the run from its own.
    size_t Vacant(uint32_t hash) const { return Vacant(slots_, mask_, hash); }

    size_t Vacant(const Slot* slots, size_t mask, uint32_t hash) const
    {
        size_t i = hash & mask;
        for (; slots[i].position; i = (i + 1) & mask)
            ++probes_;
        return i;
    }

    // The slots from the hash's own to i.
    size_t Run(uint32_t hash, size_t i) const { return (i - hash) & mask_; }

    // Moves the entries to a fresh table of this capacity, under the strong
    // hashes if strong; a long run there under the cheap ones starts over
    // under the strong ones. The old tables stay in the arena: all the tables
    // a directory ever had take a few times its last one.
    template <class StrongHash>
    void Rebuild(size_t capacity, bool strong, TreeArena& arena, StrongHash strongHash)
    {
        Slot* fresh = static_cast<Slot*>(arena.AllocateZeroed(capacity * sizeof(Slot)));
        const size_t mask = capacity - 1;
        const size_t oldCapacity = this->capacity();
        for (size_t at = 0; at < oldCapacity; ++at) {
            const Slot slot = slots_[at];
            if (!slot.position)
                continue;
            const uint32_t hash = strong && !strong_ ? strongHash(slot.position - 1) : slot.hash;
            const size_t i = Vacant(fresh, mask, hash);
            if (!strong && ((i - hash) & mask) > kLongRun)
                return Rebuild(capacity, true, arena, strongHash);
            fresh[i] = Slot{hash, slot.position};
        }
        slots_ = fresh;
        mask_ = mask;
        strong_ = strong;
    }

    Slot* slots_ = nullptr;  // a power of two in size, at most half full
    size_t mask_ = 0;
    size_t count_ = 0;
    bool strong_ = false;
    mutable size_t probes_ = 0;
};
