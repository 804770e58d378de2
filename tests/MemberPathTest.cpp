/*
 * Tests wildcard matching of single member names, the splitting of a typed member path into
 * levels, and `CREZ::HoldNamed`. `HoldNamed` builds a second tree that holds only the nodes a
 * `MemberPath` names, together with the folders above them. `MatchesWildcards` compares one
 * pattern with one name. `MemberPath` splits typed text at either slash and answers `Matches`
 * level by level. The `HoldNamed` fixture builds one whole tree in `SetUp` and records its
 * listing, so each test can check that the whole tree is left as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "archive/CREZ.h"
#include "archive/MemberPath.h"

namespace {

// The rows cover several rules. Only ASCII letters fold. `*` matches any run of bytes, the empty
// run included. `?` matches exactly one byte, so `*?` needs at least one byte. A `*` or `?` in a
// stored name has no special meaning. For example, forty `a` bytes have no final `b`, so
// `*a*a*a*b` must fail however the stars are placed.
TEST(MemberPath, WildcardsMatchWithinALevelWithAsciiLettersFolded)
{
    struct Row {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Row rows[] = {
        {"wall.dtx", "wall.dtx", true},
        {"WALL.DTX", "wall.dtx", true},
        {"wall.dtx", "wall.dt", false},
        {"wall.dt", "wall.dtx", false},
        {"", "", true},
        {"", "a", false},
        // Only ASCII letters fold: bytes above 0x7F are compared as they are.
        {"\xc9t\xc9", "\xe9t\xe9", false},
        {"[x]", "[X]", true},
        {"*", "", true},
        {"*", "anything.wav", true},
        {"*.dtx", "wall.DTX", true},
        {"*.dtx", "wall.dtx.bak", false},
        {"w*l*.dtx", "wall.dtx", true},
        {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"a**b", "ab", true},
        {"?", "", false},
        {"?", "x", true},
        {"??", "x", false},
        {"wa?l.*", "WALL.dtx", true},
        {"*?", "", false},
        {"*?", "x", true},
        // No escape: a wildcard in a stored name is matched by the wildcard.
        {"a*", "a*", true},
        {"a?", "a?", true},
        {"a.txt", "a*txt", false},
    };
    // Each failure names the pattern and the name, so the row that failed can be found.
    for (const Row& row : rows)
        EXPECT_EQ(MatchesWildcards(row.pattern, row.name), row.matches) << row.pattern << " / " << row.name;
}

// Each row gives one name for each level, mixed in case, so a level passes only if it matches with
// ASCII letters folded.
TEST(MemberPath, LevelsSplitAtEitherSeparatorAndEmptyOnesAreDropped)
{
    struct Row {
        const char* typed;
        std::vector<std::string> levels;  // a name each level matches
    };
    const Row rows[] = {
        {"Textures/wall.dtx", {"textures", "WALL.DTX"}},
        {"Textures\\wall.dtx", {"textures", "wall.dtx"}},
        {"/a//b\\\\c/", {"a", "b", "c"}},
        {"a\\/b", {"a", "b"}},
        {"sounds", {"sounds"}},
        {"", {}},
        {"/", {}},
        {"\\//\\", {}},
    };
    for (const Row& row : rows) {
        const MemberPath path(row.typed);
        ASSERT_EQ(path.Levels(), row.levels.size()) << row.typed;
        for (size_t i = 0; i < row.levels.size(); ++i)
            EXPECT_TRUE(path.Matches(i, row.levels[i])) << row.typed << " level " << i;
        // A level index one past the last must not match. For an empty path, that index is 0.
        EXPECT_FALSE(path.Matches(row.levels.size(), "a")) << row.typed;
    }
}

// ROOT: read.me; Textures: wall.dtx, Wall.tga, floor.dtx, Old: wall.dtx;
// Sounds: click.wav; Empty.
class HoldNamed : public ::testing::Test {
protected:
    // The tree is built between `StartTree` and `FinishTree`. The third `AddDir` argument, 7, and
    // the last `AddHeldFile` argument, 42, come back later as the extra words of Textures and
    // Textures/wall.dtx.
    void SetUp() override
    {
        StartTree(whole);
        CREZDir* root = whole.root.get();
        AddHeldFile(root, "read", "me", "r");
        CREZDir* textures = root->AddDir(0, 0, 7, "Textures");
        AddHeldFile(textures, "wall", "dtx", "wall bytes", 42);
        AddHeldFile(textures, "Wall", "tga", "tga");
        AddHeldFile(textures, "floor", "dtx", "floor");
        AddHeldFile(textures->AddDir(0, 0, 0, "Old"), "wall", "dtx", "old wall");
        AddHeldFile(root->AddDir(0, 0, 0, "Sounds"), "click", "wav", "c");
        root->AddDir(0, 0, 0, "Empty");
        FinishTree(whole);
        // Tests compare against this listing to show that `HoldNamed` leaves the source tree
        // unchanged.
        wholeListing = Listing(whole);
    }

    // The named tree as "path/name" lines, in the order held.
    static std::string Paths(const CREZDir& dir, const std::string& above = "")
    {
        // At each level, files come before subfolders. Each folder line ends in `/` and is
        // followed by its own contents, prefixed with its path.
        std::string lines;
        for (const CREZFile* file : dir.files)
            lines += above + file->FullName() + "\n";
        for (const CREZDir* sub : dir.dirs)
            lines += above + sub->name + "/\n" + Paths(*sub, above + sub->name + "/");
        return lines;
    }

    CREZ whole;
    std::string wholeListing;
};

TEST_F(HoldNamed, TakesTheNamedNodesWithTheFoldersAboveThemInTheOrderHeld)
{
    struct Row {
        const char* path;
        const char* named;  // what the named tree holds
    };
    const Row rows[] = {
        {"textures/WALL.DTX", "Textures/\nTextures/wall.dtx\n"},
        {"Textures\\*.dtx", "Textures/\nTextures/wall.dtx\nTextures/floor.dtx\n"},
        {"textures/wall.*", "Textures/\nTextures/wall.dtx\nTextures/Wall.tga\n"},
        {"*/wall.dtx", "Textures/\nTextures/wall.dtx\n"},
        {"*/*/wall.dtx", "Textures/\nTextures/Old/\nTextures/Old/wall.dtx\n"},
        {"/sounds/", "Sounds/\nSounds/click.wav\n"},
        {"TEXTURES",
         "Textures/\nTextures/wall.dtx\nTextures/Wall.tga\nTextures/floor.dtx\nTextures/Old/\nTextures/Old/wall.dtx\n"},
        {"empty", "Empty/\n"},
        {"????.me", "read.me\n"},
        {"*s", "Textures/\nTextures/wall.dtx\nTextures/Wall.tga\nTextures/floor.dtx\nTextures/Old/\n"
               "Textures/Old/wall.dtx\nSounds/\nSounds/click.wav\n"},
    };
    for (const Row& row : rows) {
        CREZ named;
        ASSERT_TRUE(named.HoldNamed(whole, MemberPath(row.path))) << row.path;
        EXPECT_EQ(Paths(*named.root), row.named) << row.path;
        // The count kept in `nodesTotal` must agree with a count taken by walking the new tree.
        EXPECT_EQ(named.nodesTotal, named.root->GetNodesCount()) << row.path;
        EXPECT_TRUE(named.dataLoaded);
    }
    EXPECT_EQ(Listing(whole), wholeListing);
}

// The taken file's data pointer equals the held file's, so both trees refer to the same bytes.
TEST_F(HoldNamed, ANodeTakenKeepsItsPlaceExtraWordAndContents)
{
    CREZ named;
    ASSERT_TRUE(named.HoldNamed(whole, MemberPath("textures/wall.dtx")));
    const CREZDir* textures = named.root->GetDir(0);
    EXPECT_EQ(textures->extra, 7u);
    const CREZFile* taken = textures->GetFile(0);
    const CREZFile* held = whole.root->GetDir(0)->GetFile(0);
    EXPECT_EQ(taken->extra, 42u);
    EXPECT_EQ(taken->length, held->length);
    EXPECT_EQ(taken->data.bytes.get(), held->data.bytes.get());
    EXPECT_EQ(ContentsOf(named, taken), "wall bytes");
}

TEST_F(HoldNamed, APathThatNamesNothingKeepsWhatWasHeld)
{
    CREZ named;
    ASSERT_TRUE(named.HoldNamed(whole, MemberPath("sounds")));
    const std::string before = Listing(named);
    // A file's name is its whole name; a file has nothing below it; a
    // folder in the way of a file is not a file.
    for (const char* path : {"", "/", "\\\\", "wall.dtx", "textures/wall", "read.me/x", "textures/old/wall.dtx/x",
                             "nothing/*", "empty/*", "?"}) {
        EXPECT_FALSE(named.HoldNamed(whole, MemberPath(path))) << path;
        EXPECT_EQ(Listing(named), before) << path;
    }
}

}  // namespace
