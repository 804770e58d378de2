// The archive tree: duplicate tests, order, release, listing and counting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "archive/CREZ.h"

// Each case adds a node with value 3, then a second node with the same name and value 9. The
// second add must fail, print its message, and leave the count at 1 with the length still 3, so
// the first node is kept and not replaced.
TEST(Tree, ADuplicateIsRefusedAndTheFirstKept)
{
    // Each adds a node whose offset, length and extra are all v, and gives
    // back the node first in its list and that list's length.
    struct Case {
        const char* what;
        std::function<bool(CREZDir&, unsigned)> add;
        std::function<std::pair<uint32_t, size_t>(const CREZDir&)> first;
        // The text expected on standard output. A file's name is shown as name*extension.
        std::string refused;
    };
    const Case cases[] = {
        {"file", [](CREZDir& d, unsigned v) { return d.AddFile(v, v, v, "txt", "readme") != nullptr; },
         [](const CREZDir& d) { return std::make_pair(d.GetFile(0)->length, d.FileCount()); },
         "Trying to add file to CREZDir instance. It already has a file with the same name: readme*txt\n\n"},
        {"folder", [](CREZDir& d, unsigned v) { return d.AddDir(v, v, v, "data") != nullptr; },
         [](const CREZDir& d) { return std::make_pair(d.GetDir(0)->length, d.DirCount()); },
         "Trying to add directory to CREZDir instance. It already has a directory with the same name: data\n\n"},
    };
    for (const Case& c : cases) {
        CREZDir dir(0, 0, 0, "ROOT");
        ASSERT_TRUE(c.add(dir, 3)) << c.what;
        // Starts true so that the test passes only if the second add actually returns false.
        bool again = true;
        std::string out = CaptureStdout([&] { again = c.add(dir, 9); });
        EXPECT_FALSE(again) << c.what;
        EXPECT_EQ(out, c.refused) << c.what;
        EXPECT_EQ(c.first(dir), std::make_pair(uint32_t{3}, size_t{1})) << c.what;
    }
}

TEST(Tree, NamesThatOnlyLookAlikeAreAllAccepted)
{
    CREZDir dir(0, 0, 0, "ROOT");
    std::string out = CaptureStdout([&] {
        EXPECT_NE(dir.AddFile(0, 0, 0, "txt", "readme"), nullptr);
        EXPECT_NE(dir.AddFile(0, 0, 0, "txt", "README"), nullptr);   // case matters
        EXPECT_NE(dir.AddFile(0, 0, 0, "", "data"), nullptr);        // a file and a folder
        EXPECT_NE(dir.AddDir(0, 0, 0, "data"), nullptr);             //   may share a name
        EXPECT_NE(dir.AddFile(0, 0, 0, "c", "a.b"), nullptr);        // joined forms alike,
        EXPECT_NE(dir.AddFile(0, 0, 0, "b.c", "a"), nullptr);        //   parts differ
        EXPECT_NE(dir.AddFile(0, 0, 0, "", "ab"), nullptr);          // no key collision on
        EXPECT_NE(dir.AddFile(0, 0, 0, "b", "a"), nullptr);          //   concatenation
    });
    // None of these adds is refused, so nothing is printed.
    EXPECT_EQ(out, "");
    // Seven files. The folder "data" is counted apart from the file "data".
    EXPECT_EQ(dir.FileCount(), 7u);
    EXPECT_EQ(dir.DirCount(), 1u);
}

// The nodes come back in the order they were added, not sorted by name. An index equal to the
// count gives null.
TEST(Tree, NodesKeepInsertionOrderAndAccessPastEndIsNull)
{
    CREZDir dir(0, 0, 0, "ROOT");
    dir.AddFile(0, 0, 0, "", "b");
    dir.AddFile(0, 0, 0, "", "a");
    dir.AddDir(0, 0, 0, "z");
    dir.AddDir(0, 0, 0, "y");
    EXPECT_EQ(dir.GetFile(0)->name, "b");
    EXPECT_EQ(dir.GetFile(1)->name, "a");
    EXPECT_EQ(dir.GetDir(0)->name, "z");
    EXPECT_EQ(dir.GetDir(1)->name, "y");
    EXPECT_EQ(dir.GetFile(2), nullptr);
    EXPECT_EQ(dir.GetDir(2), nullptr);
}

TEST(Tree, FreeReturnsToEmptyState)
{
    CREZ rez;
    rez.Free();  // on an empty archive: nothing to release
    EXPECT_EQ(rez.root, nullptr);

    rez.root = std::make_unique<CREZDir>(1, 2, 0, "ROOT");
    // AddDir and AddFile return the new node, which lets the calls chain. This builds a one-byte
    // file inside "sub".
    rez.root->AddDir(0, 0, 0, "sub")->AddFile(0, 1, 0, "", "x")->data = HeldBytes("\x07");
    rez.dataLoaded = true;
    rez.nodesTotal = 2;
    rez.nodesDone = 1;
    rez.dotsPrinted = 5;
    // Free must reset the progress counters and dataLoaded as well as release the tree.
    rez.Free();
    EXPECT_EQ(rez.root, nullptr);
    EXPECT_FALSE(rez.dataLoaded);
    EXPECT_EQ(rez.nodesTotal, 0u);
    EXPECT_EQ(rez.nodesDone, 0u);
    EXPECT_EQ(rez.dotsPrinted, 0);
}

TEST(Tree, ListShowsDirectoryThenFilesThenSubdirectoriesIndented)
{
    // The extra value 7 given to "sub" never appears in the listing. Each level indents two more
    // spaces, and a file with no extension is shown without a dot.
    CREZDir root(0xFFFFFFF0u, 31, 0, "ROOT");
    root.AddFile(184, 3, 0, "txt", "readme");
    root.AddFile(187, 0, 0, "", "noext");
    CREZDir* sub = root.AddDir(190, 40, 7, "sub");
    sub->AddFile(200, 5, 0, "WAV", "Sound");
    sub->AddDir(230, 0, 0, "empty");
    root.AddDir(250, 0, 0, "last");

    std::string out = CaptureStdout([&] { root.List(0); });
    EXPECT_EQ(out,
              "Directory: \"ROOT\" Offset: 4294967280 Length: 31\n"  // unsigned, never negative
              "  File: \"readme.txt\" Offset: 184 Length: 3\n"
              "  File: \"noext\" Offset: 187 Length: 0\n"
              "  Directory: \"sub\" Offset: 190 Length: 40\n"
              "    File: \"Sound.WAV\" Offset: 200 Length: 5\n"
              "    Directory: \"empty\" Offset: 230 Length: 0\n"
              "  Directory: \"last\" Offset: 250 Length: 0\n");
}

TEST(Tree, ListingKeepsEveryByteOfLongListingsNumbersAndNames)
{
    // Numbers of every width; a name cut at a zero byte as "%s" cuts it;
    // more lines than one buffer holds; one line longer than the buffer.
    const uint32_t numbers[] = {0, 5, 10, 99, 100, 101, 4096, 65535, 999999999, 1000000000, 4294967295u};
    CREZDir root(7, 8, 0, "ROOT");
    std::string expected = "Directory: \"ROOT\" Offset: 7 Length: 8\n";
    for (uint32_t n : numbers) {
        // Each length is 4294967295 minus the offset, so both columns run through every width. For
        // example, n=0 gives length 4294967295.
        root.AddFile(n, 4294967295u - n, 0, "bin", "n" + std::to_string(n));
        expected += "  File: \"n" + std::to_string(n) + ".bin\" Offset: " + std::to_string(n) +
                    " Length: " + std::to_string(4294967295u - n) + "\n";
    }
    // An 8-byte name with a zero byte in the middle. Only "cut" is expected in the listing.
    root.AddFile(1, 2, 0, "txt", std::string("cut\0here", 8));
    expected += "  File: \"cut\" Offset: 1 Length: 2\n";
    for (unsigned i = 0; i < 3000; ++i) {
        root.AddFile(i, i, 0, "", "line" + std::to_string(i));
        expected += "  File: \"line" + std::to_string(i) + "\" Offset: " + std::to_string(i) +
                    " Length: " + std::to_string(i) + "\n";
    }
    const std::string longName(100000, 'x');
    CREZDir* deep = root.AddDir(3, 4, 0, longName);
    expected += "  Directory: \"" + longName + "\" Offset: 3 Length: 4\n";
    deep->AddFile(5, 6, 0, "ext", "last");
    expected += "    File: \"last.ext\" Offset: 5 Length: 6\n";

    std::string out = CaptureStdout([&] { root.List(0); });
    // The sizes are compared first, and EXPECT_TRUE is used so that a failure does not print both
    // very large strings.
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
}

// The count is traced step by step. Two files give 2. "sub" and its three files bring it to 6.
// "deeper" and "deepest" bring it to 8. Seen from "sub", its three files plus "deeper" and
// "deepest" give 5.
TEST(Tree, NodesCountCoversEveryLevelButTheDirectoryItself)
{
    CREZDir root(0, 0, 0, "ROOT");
    EXPECT_EQ(root.GetNodesCount(), 0u);
    root.AddFile(0, 0, 0, "", "a");
    root.AddFile(0, 0, 0, "", "b");
    EXPECT_EQ(root.GetNodesCount(), 2u);
    CREZDir* sub = root.AddDir(0, 0, 0, "sub");
    sub->AddFile(0, 0, 0, "", "c");
    sub->AddFile(0, 0, 0, "", "d");
    sub->AddFile(0, 0, 0, "", "e");
    EXPECT_EQ(root.GetNodesCount(), 6u);
    sub->AddDir(0, 0, 0, "deeper")->AddDir(0, 0, 0, "deepest");
    EXPECT_EQ(root.GetNodesCount(), 8u);
    EXPECT_EQ(sub->GetNodesCount(), 5u);
}

TEST(Tree, LargeDirectoriesFindDuplicatesAsSmallOnesDo)
{
    // Past a few entries the duplicate tests go through an index: the same
    // answers, before and after it is made, and after it has grown.
    CREZDir dir(0, 0, 0, "ROOT");
    std::string out = CaptureStdout([&] {
        for (int i = 0; i < 500; ++i) {
            EXPECT_NE(dir.AddFile(0, 0, 0, "txt", "f" + std::to_string(i)), nullptr);
            // "f<i>txt" with no extension must not clash with "f<i>" with extension "txt", so each
            // of these adds succeeds.
            EXPECT_NE(dir.AddFile(0, 0, 0, "", "f" + std::to_string(i) + "txt"), nullptr);
            EXPECT_NE(dir.AddDir(0, 0, 0, "d" + std::to_string(i)), nullptr);
        }
    });
    EXPECT_EQ(out, "");
    // Indices from the first to the last are probed. Each must refuse both the file and the
    // folder, printing both messages in order.
    for (int i : {0, 7, 8, 9, 31, 32, 33, 499}) {
        std::string refused = CaptureStdout([&] {
            EXPECT_EQ(dir.AddFile(1, 1, 1, "txt", "f" + std::to_string(i)), nullptr);
            EXPECT_EQ(dir.AddDir(1, 1, 1, "d" + std::to_string(i)), nullptr);
        });
        EXPECT_EQ(refused,
                  "Trying to add file to CREZDir instance. It already has a file with the same name: f" +
                      std::to_string(i) + "*txt\n\n"
                      "Trying to add directory to CREZDir instance. It already has a directory with the same name: d" +
                      std::to_string(i) + "\n\n");
    }
    // 500 rounds with two files each. None of the refused adds changed the counts.
    EXPECT_EQ(dir.FileCount(), 1000u);
    EXPECT_EQ(dir.DirCount(), 500u);
    EXPECT_NE(dir.AddFile(0, 0, 0, "TXT", "f7"), nullptr);  // case still matters
}

TEST(Tree, NodesStayWhereTheyWereMadeAndInOrderInLargeDirectories)
{
    // Enough files to fill the list's growing blocks and several of its
    // largest ones, and to grow the index many times.
    const size_t kFiles = 20000;
    CREZDir dir(0, 0, 0, "ROOT");
    std::vector<const CREZFile*> made;
    for (size_t i = 0; i < kFiles; ++i)
        made.push_back(dir.AddFile(static_cast<unsigned>(i), 0, 0, "dat", "file" + std::to_string(i)));
    CREZDir* sub = dir.AddDir(0, 0, 0, "sub");
    ASSERT_EQ(dir.FileCount(), kFiles);
    size_t i = 0;
    // Walking dir.files directly checks both its order and that every pointer returned when a node
    // was added still names that same node.
    for (const CREZFile* file : dir.files) {
        ASSERT_EQ(file, made[i]) << i;
        ASSERT_EQ(dir.GetFile(i), made[i]) << i;
        // The offset was set to the loop index when the file was made, so it also confirms the
        // position.
        ASSERT_EQ(file->offset, i) << i;
        ASSERT_EQ(file->name, "file" + std::to_string(i)) << i;
        ++i;
    }
    EXPECT_EQ(i, kFiles);
    EXPECT_EQ(dir.GetFile(kFiles), nullptr);
    EXPECT_EQ(dir.GetDir(0), sub);
    // Duplicates are tried at the first and last indices and at several in between. Each must be
    // refused without changing the count.
    for (size_t at : {size_t{0}, size_t{8183}, size_t{8184}, size_t{12280}, kFiles - 1}) {
        std::string refused = CaptureStdout(
            [&] { EXPECT_EQ(dir.AddFile(1, 1, 1, "dat", "file" + std::to_string(at)), nullptr); });
        EXPECT_EQ(refused, "Trying to add file to CREZDir instance. It already has a file with the same name: file" +
                               std::to_string(at) + "*dat\n\n");
    }
    EXPECT_EQ(dir.FileCount(), kFiles);
}
