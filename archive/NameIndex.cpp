// The keyed hashes of names, under a key drawn once per run: a cheap
// multiply for the common case and SipHash-1-3 behind it.
#include "NameIndex.h"

#include <chrono>
#include <cstring>
#include <random>
#include <string>

namespace {

struct Key {
    uint64_t k0;
    uint64_t k1;
};

Key DrawKey()
{
    try {
        // The system's own source: getrandom on Linux, rand_s on Windows.
        std::random_device device;
        const auto word = [&] { return static_cast<uint64_t>(device()) << 32 | device(); };
        const uint64_t k0 = word();
        return {k0, word()};
    } catch (...) {
        // No source: what differs from run to run all the same.
        int local = 0;
        const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return {now, reinterpret_cast<uintptr_t>(&local) ^ reinterpret_cast<uintptr_t>(&DrawKey)};
    }
}

const Key& RunKey()
{
    static const Key key = DrawKey();
    return key;
}

uint32_t Fold(uint64_t hash)
{
    return static_cast<uint32_t>(hash ^ hash >> 32);
}

// Both halves of the 128-bit product, folded: every bit of either factor
// reaches the low bits, which pick the slot.
uint64_t Multiply(uint64_t a, uint64_t b)
{
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
#else
    const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow;
    const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    const uint64_t low = middle << 32 | (lowLow & 0xFFFFFFFFu);
    const uint64_t high = aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
    return low ^ high;
#endif
}

uint64_t Load4(const char* from)
{
    uint32_t word;
    memcpy(&word, from, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word;
}

// Mixes text into state a word at a time. The last few bytes are read in
// overlapping pieces that cover them all: with the length, which the end
// mixes in, they tell the text apart as a copy would, without a call.
inline uint64_t CheapMore(const Key& key, uint64_t state, std::string_view text)
{
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8)
        state = Multiply(state ^ LoadLittleEndian(p, 8) ^ key.k0, key.k1);
    uint64_t word;
    if (n >= 4)
        word = Load4(p) << 32 | Load4(p + n - 4);
    else if (n)
        word = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
               static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
               static_cast<unsigned char>(p[n - 1]);
    else
        return state;
    return Multiply(state ^ word ^ key.k0, key.k1);
}

// The lengths last, so that where a part ends counts and not only its words.
uint32_t CheapEnd(const Key& key, uint64_t state, uint64_t lengths)
{
    return Fold(Multiply(state ^ lengths ^ key.k1, key.k0 | 1));
}

uint32_t Strong(const char* p, size_t n)
{
    const Key& key = RunKey();
    return Fold(SipHash<1, 3>(key.k0, key.k1, p, n));
}

}  // namespace

uint32_t HashDirName(std::string_view name, bool strong)
{
    if (!strong) {
        const Key& key = RunKey();
        return CheapEnd(key, CheapMore(key, 0, name), name.size());
    }
    return Strong(name.data(), name.size());
}

namespace {

uint32_t StrongFileHash(std::string_view name, std::string_view extension)
{
    // Both parts and then the extension's length, so that "a.b" and "c" hash
    // apart from "a" and "b.c". One byte of it: an archive's extensions have
    // at most four, and a longer one costs at worst a shared hash, never a
    // wrong answer. In one piece on the stack when short.
    char near[64];
    std::string far;
    const size_t n = name.size() + extension.size() + 1;
    char* message = near;
    if (n > sizeof near) {
        far.resize(n);
        message = &far[0];
    }
    memcpy(message, name.data(), name.size());
    memcpy(message + name.size(), extension.data(), extension.size());
    message[n - 1] = static_cast<char>(extension.size());
    return Strong(message, n);
}

}  // namespace

uint32_t HashFileName(std::string_view name, std::string_view extension, bool strong)
{
    if (strong)
        return StrongFileHash(name, extension);
    const Key& key = RunKey();
    const uint64_t state = CheapMore(key, CheapMore(key, 0, name), extension);
    return CheapEnd(key, state, static_cast<uint64_t>(name.size()) << 32 ^ extension.size());
}
