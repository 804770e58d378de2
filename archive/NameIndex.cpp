// The keyed hash of names: SipHash-1-3, the variant hash tables use, under a
// key drawn once per run.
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

uint32_t Hash(const char* p, size_t n)
{
    const Key& key = RunKey();
    return Fold(SipHash<1, 3>(key.k0, key.k1, p, n));
}

}  // namespace

uint32_t HashDirName(std::string_view name)
{
    return Hash(name.data(), name.size());
}

uint32_t HashFileName(std::string_view name, std::string_view extension)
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
    return Hash(message, n);
}
