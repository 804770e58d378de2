// What bounds a folder import: folders met again through links, the size of
// the package it builds, and the listing interface it cannot do without.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "archive/CREZ.h"
#include "platform/Seams.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string kLinkInCopy =
    "A directory packed again through a link holds another link to a directory, canceling loading of the "
    "directory:\n  ";
const std::string kTooLarge =
    "A REZ package cannot hold more than 4294967295 bytes, canceling loading of the directory at:\n  ";

// A tree already held, to show that a failed import keeps it.
void HoldATree(CREZ& rez, const ScratchDir& dir)
{
    fs::create_directories(dir.Path("held"));
    WriteFileBytes(dir.Path("held/h.txt"), "held");
    ASSERT_TRUE(Quietly([&] { return rez.LoadDirectory(dir.Path("held/"), true); }));
}

void ExpectHeldTreeKept(const CREZ& rez)
{
    ASSERT_TRUE(rez.root);
    EXPECT_EQ(Listing(rez), "Directory: \"ROOT\" Offset: 0 Length: 0\n"
                            "  File: \"h.txt\" Offset: 0 Length: 4\n");
    EXPECT_TRUE(rez.dataLoaded);
    EXPECT_EQ(rez.nodesTotal, 1u);
}

}  // namespace

#ifndef _WIN32
// The copies may match the entries packed where first met so far, not pass
// them: in the listing's order, a and aa first, then the copies through b
// and c.
TEST(ImportLinks, ASharedFolderWithoutLinksPacksOncePerLink)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("shared/inner"));
    WriteFileBytes(dir.Path("shared/inner/s.txt"), "s");
    fs::create_directories(dir.Path("top/aa/x"));
    WriteFileBytes(dir.Path("top/aa/x/o.txt"), "o");
    ASSERT_EQ(symlink("../shared", dir.Path("top/a").c_str()), 0);
    ASSERT_EQ(symlink("../shared", dir.Path("top/b").c_str()), 0);
    ASSERT_EQ(symlink("a", dir.Path("top/c").c_str()), 0);  // a link to a link: the same folder

    CREZ rez;
    EXPECT_EQ(CaptureStdout([&] { EXPECT_TRUE(rez.LoadDirectory(dir.Path("top/"), true)); }), "");
    EXPECT_EQ(Listing(rez), "Directory: \"ROOT\" Offset: 0 Length: 0\n"
                            "  Directory: \"a\" Offset: 0 Length: 0\n"
                            "    Directory: \"inner\" Offset: 0 Length: 0\n"
                            "      File: \"s.txt\" Offset: 0 Length: 1\n"
                            "  Directory: \"aa\" Offset: 0 Length: 0\n"
                            "    Directory: \"x\" Offset: 0 Length: 0\n"
                            "      File: \"o.txt\" Offset: 0 Length: 1\n"
                            "  Directory: \"b\" Offset: 0 Length: 0\n"
                            "    Directory: \"inner\" Offset: 0 Length: 0\n"
                            "      File: \"s.txt\" Offset: 0 Length: 1\n"
                            "  Directory: \"c\" Offset: 0 Length: 0\n"
                            "    Directory: \"inner\" Offset: 0 Length: 0\n"
                            "      File: \"s.txt\" Offset: 0 Length: 1\n");
    EXPECT_EQ(ContentsOf(rez, rez.root->GetDir(3)->GetDir(0)->GetFile(0)), "s");
}

// Each row: links to make (at, to) below the scratch folder, and the link
// whose following fails the import, below top/.
struct CopyCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;
    std::string failsAt;
};

TEST(ImportLinks, AFurtherLinkInsideACopyFailsTheImportAndKeepsTheHeldTree)
{
    const CopyCase cases[] = {
        // The second way into shared finds the link inside it again.
        {"a link inside a shared folder",
         {{"top/a", "../shared"}, {"top/b", "../shared"}, {"shared/deep/out", "../../other"}},
         "b/deep/out"},
        // The real folder comes after a link has packed it: it is the copy.
        {"the real folder met after a link to it",
         {{"top/a", "z"}, {"top/z/w", "../y"}},
         "z/w"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const char* folder : {"top/y", "top/z", "shared/deep", "other"})
            fs::create_directories(dir.Path(folder));
        WriteFileBytes(dir.Path("other/o.txt"), "o");
        for (const auto& link : c.links)
            ASSERT_EQ(symlink(link.second.c_str(), dir.Path(link.first).c_str()), 0);

        CREZ rez;
        HoldATree(rez, dir);
        std::string expected = c.failsAt;
        for (char& ch : expected)
            if (ch == '/')
                ch = S[0];
        EXPECT_EQ(CaptureStdout([&] { EXPECT_FALSE(rez.LoadDirectory(dir.Path("top/"), true)); }),
                  kLinkInCopy + dir.Path("top/") + expected + "\n\n");
        ExpectHeldTreeKept(rez);
    }
}

// Two links per level to the level below: packed whole, the tree would
// double with each level. It ends at the first copy that holds a link.
TEST(ImportLinks, ALinkDagOfThirtyLevelsEndsAtItsFirstCopy)
{
    ScratchDir dir;
    const int levels = 30;
    for (int i = 0; i <= levels; ++i)
        fs::create_directories(dir.Path("d/" + std::to_string(i)));
    WriteFileBytes(dir.Path("d/" + std::to_string(levels) + "/f.txt"), "f");
    for (int i = 0; i < levels; ++i)
        for (const char* side : {"l", "r"})
            ASSERT_EQ(symlink(("../" + std::to_string(i + 1)).c_str(),
                              dir.Path("d/" + std::to_string(i) + "/" + side).c_str()), 0);

    CREZ rez;
    std::string path = dir.Path("d/0/");
    for (int i = 0; i < levels - 2; ++i)
        path += "l" + S;
    path += "r" + S + "l";
    EXPECT_EQ(CaptureStdout([&] { EXPECT_FALSE(rez.LoadDirectory(dir.Path("d/0/"), true)); }),
              kLinkInCopy + path + "\n\n");
    EXPECT_FALSE(rez.root);
}
#endif

// The package is the header, every file's bytes and every entry's element.
// Sparse files make it reach the limit without the bytes.
TEST(ImportLimit, ThePackageMayReachFourGibibytesLessOneButNotPassIt)
{
    const uint64_t limit = 0xFFFFFFFFull;
    const uint64_t header = 184;
    const uint64_t bigElement = 28 + 3 + 2;  // a file element named "big"
    const uint64_t folderElement = 16 + 1 + 1;  // a folder element of a one-letter name
    struct Row {
        const char* name;
        const char* bigAt;
        uint64_t bigSize;
        bool extraFolder;  // an empty folder b after a, listed after a's files
        const char* failsAt;  // null: the import succeeds
    };
    const Row rows[] = {
        {"exactly at the limit", "top/big.bin", limit - header - bigElement, false, nullptr},
        {"one byte over, at a file", "top/big.bin", limit - header - bigElement + 1, false, "big.bin"},
        {"one byte over, at the folder after it", "top/a/big.bin",
         limit - header - folderElement - bigElement - folderElement + 1, true, "b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        fs::create_directories(fs::path(dir.Path(row.bigAt)).parent_path());
        WriteFileBytes(dir.Path(row.bigAt), "");
        fs::resize_file(dir.Path(row.bigAt), row.bigSize);
        if (row.extraFolder)
            fs::create_directories(dir.Path("top/b"));

        CREZ rez;
        HoldATree(rez, dir);
        const std::string out =
            CaptureStdout([&] { EXPECT_EQ(rez.LoadDirectory(dir.Path("top/"), true), !row.failsAt); });
        if (!row.failsAt) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(rez.root->GetFile(0)->length, row.bigSize);
            continue;
        }
        EXPECT_EQ(out, kTooLarge + dir.Path("top/") + row.failsAt + "\n\n");
        ExpectHeldTreeKept(rez);
    }
}

// Without its listing interface the import can tell nothing of a folder:
// that is a failure, not a folder found empty. The interface is made once a
// run, so the case runs in a process of its own.
TEST(ImportListingDeathTest, NoListingInterfaceIsAFailureToList)
{
    if (!CanStartAfresh())
        GTEST_SKIP() << "this program cannot be started afresh here (an emulator on a kernel without it)";
    ScratchDir dir;
    fs::create_directories(dir.Path("top"));
    WriteFileBytes(dir.Path("top/a.txt"), "a");
    const std::string top = dir.Path("top/");
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            seams::listingInterfaceRefused = true;
            CREZ rez;
            bool loaded = true;
            const std::string out = CaptureStdout([&] { loaded = rez.LoadDirectory(top, true); });
            fprintf(stderr, "%s", out.c_str());
            exit(!loaded && out == "Error when trying to list a directory:\n  " + top + "\n\n" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
