// The index of names: the strong hash is SipHash, names made to share one
// value of a fixed hash cost the index no more work than any others, and an
// index whose cheap hash they defeat moves to the strong one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "archive/NameIndex.h"

namespace {

// A fast hash without a key, as a name index might use: eight bytes at a
// time through a multiply and a shift, each step one that can be undone.
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

uint64_t Mix(uint64_t hash, uint64_t word)
{
    hash = (hash ^ word) * kMultiplier;
    return hash ^ hash >> 29;
}

uint64_t Unmix(uint64_t mixed)
{
    uint64_t product = mixed ^ mixed >> 29 ^ mixed >> 58;
    uint64_t inverse = kMultiplier;  // Newton's steps to the multiplier's inverse modulo 2^64
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - kMultiplier * inverse;
    return product * inverse;
}

uint64_t Word(const std::string& bytes, size_t at)
{
    uint64_t word;
    memcpy(&word, bytes.data() + at, 8);
    return word;
}

// Names of sixteen bytes: the length, then two words.
uint32_t FixedHash(const std::string& name)
{
    const uint64_t hash = Mix(Mix(Mix(0, name.size()), Word(name, 0)), Word(name, 8));
    return static_cast<uint32_t>(hash ^ hash >> 32);
}

// n names of one fixed hash: any first word, then the second word that
// leads to the same state as the first name's.
std::vector<std::string> CollidingNames(size_t n)
{
    const uint64_t target = Mix(Mix(Mix(0, 16), Word("name0000name0000", 0)), Word("name0000name0000", 8));
    std::vector<std::string> names;
    for (size_t i = 0; names.size() < n; ++i) {
        char first[9];
        snprintf(first, sizeof first, "n%07zu", i);
        const uint64_t second = Unmix(target) ^ Mix(Mix(0, 16), Word(std::string(first, 8) + "........", 0));
        std::string name(first, 8);
        name.append(reinterpret_cast<const char*>(&second), 8);
        if (name.find('\0') == std::string::npos)
            names.push_back(name);
    }
    return names;
}

uint32_t Strong(const std::string& name) { return HashDirName(name, true); }

// Adds every name to a fresh index under cheap, or the strong hash once the
// index has moved to it, and returns the probes; strong tells which it ended on.
template <class Hash>
size_t ProbesToAdd(const std::vector<std::string>& names, Hash cheap, bool* strong = nullptr)
{
    TreeArena arena;
    NameIndex index;
    const auto hash = [&](const std::string& name) { return index.Strong() ? Strong(name) : cheap(name); };
    for (size_t i = 0; i < names.size(); ++i) {
        const uint32_t h = hash(names[i]);
        EXPECT_LT(index.Find(h, [&](size_t at) { return names[at] == names[i]; }), 0);
        index.Insert(h, i, arena, [&](size_t at) { return Strong(names[at]); });
    }
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(index.Find(hash(names[i]), [&](size_t at) { return names[at] == names[i]; }),
                  static_cast<ptrdiff_t>(i));
    if (strong)
        *strong = index.Strong();
    return index.Probes();
}

uint64_t Sip24(const std::string& message)
{
    return SipHash<2, 4>(0x0706050403020100u, 0x0F0E0D0C0B0A0908u, message.data(), message.size());
}

}  // namespace

TEST(NameIndex, SipHashGivesTheReferenceValues)
{
    // The key 00 01 ... 0F and the messages 00 01 ... of 0, 7, 8 and 15 bytes.
    std::string message;
    for (char c = 0; c < 15; ++c)
        message += c;
    EXPECT_EQ(Sip24(message.substr(0, 0)), 0x726FDB47DD0E0E31u);
    EXPECT_EQ(Sip24(message.substr(0, 7)), 0xAB0200F58B01D137u);
    EXPECT_EQ(Sip24(message.substr(0, 8)), 0x93F5F5799A932462u);
    EXPECT_EQ(Sip24(message), 0xA129CA6149BE45E5u);
}

TEST(NameIndex, NamesOfOneFixedHashCostNoMoreThanAnyNames)
{
    const std::vector<std::string> names = CollidingNames(3000);
    for (const std::string& name : names)
        ASSERT_EQ(FixedHash(name), FixedHash(names[0]));
    std::vector<std::string> plain;
    for (size_t i = 0; i < names.size(); ++i)
        plain.push_back("plain" + std::to_string(i));
    // Under either keyed hash a few slots per name (about three), as for
    // any names, and the cheap hash keeps its index.
    const auto cheap = [](const std::string& name) { return HashDirName(name, false); };
    for (const std::vector<std::string>& set : {names, plain}) {
        bool strong = true;
        EXPECT_LT(ProbesToAdd(set, cheap, &strong), 8 * names.size());
        EXPECT_FALSE(strong);
        EXPECT_LT(ProbesToAdd(set, Strong), 8 * names.size());
    }
}

TEST(NameIndex, AnIndexWhoseCheapHashIsDefeatedMovesToTheStrongOne)
{
    // The fixed hash stands for a cheap hash whose key got out: with no
    // other hash to move to, every name steps over all the ones before it...
    const std::vector<std::string> names = CollidingNames(3000);
    TreeArena arena;
    NameIndex alone;
    for (size_t i = 0; i < names.size(); ++i)
        alone.Insert(FixedHash(names[i]), i, arena, [&](size_t at) { return FixedHash(names[at]); });
    EXPECT_GT(alone.Probes(), names.size() * names.size() / 4);
    // ...which cannot happen: the first long run is noticed and the strong
    // hash takes over, found names included, at a few slots per name after
    // the runs up to it.
    bool strong = false;
    const size_t runs = 2 * NameIndex::kLongRun * NameIndex::kLongRun;
    EXPECT_LT(ProbesToAdd(names, FixedHash, &strong), 8 * names.size() + runs);
    EXPECT_TRUE(strong);
}

TEST(NameIndex, FileNamesHashByBothParts)
{
    // Where the name ends counts, not only the bytes of both parts; long
    // names too; under either hash.
    for (const bool strong : {false, true}) {
        EXPECT_EQ(HashFileName("a.b", "c", strong), HashFileName("a.b", "c", strong));
        EXPECT_NE(HashFileName("a.b", "c", strong), HashFileName("a", "b.c", strong));
        EXPECT_NE(HashFileName("ab", "", strong), HashFileName("a", "b", strong));
        const std::string longName(100, 'n');
        EXPECT_EQ(HashFileName(longName, "txt", strong), HashFileName(longName, "txt", strong));
        EXPECT_NE(HashFileName(longName + "t", "xt", strong), HashFileName(longName, "txt", strong));
    }
}

namespace {

void SetHashesFile(const char* value)
{
#ifdef _WIN32
    _putenv_s("REZ_TEST_HASHES", value);
#else
    if (*value)
        setenv("REZ_TEST_HASHES", value, 1);
    else
        unsetenv("REZ_TEST_HASHES");
#endif
}

}  // namespace

// Names made to meet under one run's key are no use against the next: a run
// started afresh hashes them all differently, under either hash.
TEST(NameIndexDeathTest, EachRunHashesUnderAKeyOfItsOwn)
{
    if (!CanStartAfresh())
        GTEST_SKIP() << "this program cannot be started afresh here (an emulator on a kernel without it)";
    const auto hashes = [] {
        std::string text;
        for (const bool strong : {false, true}) {
            for (const char* name : {"a", "ROOT", "sounds", "a name of more than eight bytes"})
                text += std::to_string(HashDirName(name, strong)) + " ";
        }
        return text;
    };
    // The child is started afresh, not copied from this process with its key
    // drawn, and writes its hashes to the file this run names.
    const char* given = getenv("REZ_TEST_HASHES");
    std::unique_ptr<ScratchDir> dir;
    std::string file = given && *given ? given : "";
    if (file.empty()) {
        dir.reset(new ScratchDir);
        file = dir->Path("hashes");
        SetHashesFile(file.c_str());
    }
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            WriteFileBytes(file, hashes());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    SetHashesFile("");
    const std::string child = ReadFileBytes(file);
    ASSERT_FALSE(child.empty());
    // One hash may agree by chance; eight of 32 bits cannot.
    EXPECT_NE(child, hashes());
}
