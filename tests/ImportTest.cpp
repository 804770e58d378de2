// The folder import: the tree made from a folder,
// the name split, the order of listings and reads, prefixes, failures that
// leave the tree held before, and links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "archive/CHGE_Wrapper.h"
#include "archive/CREZ.h"
#include "platform/FolderListing.h"
#include "platform/Folders.h"

#ifndef _WIN32
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/PathAt.h"
#endif

namespace fs = std::filesystem;

namespace {


// "name|extension" for each file of a directory, in order.
std::vector<std::string> FileParts(const CREZDir* dir)
{
    std::vector<std::string> parts;
    for (const auto& file : dir->files)
        parts.push_back(file->name + "|" + file->extension);
    return parts;
}

std::vector<std::string> DirNames(const CREZDir* dir)
{
    std::vector<std::string> names;
    for (const auto& sub : dir->dirs)
        names.push_back(sub->name);
    return names;
}

void MakeSparseFile(const std::string& path, uint64_t size)
{
    WriteFileBytes(path, "");
    fs::resize_file(path, size);
}

}  // namespace

TEST(Import, FolderWithFilesAndASubFolder)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("top/sub"));
    WriteFileBytes(dir.Path("top/b.txt"), "bee");
    WriteFileBytes(dir.Path("top/a.txt"), "a");
    WriteFileBytes(dir.Path("top/sub/c.bin"), std::string("\0\x01\xff\r\n", 5));
    CREZ rez;
    std::string out = CaptureStdout([&] { EXPECT_TRUE(rez.LoadDirectory(dir.Path("top/"), true)); });
    EXPECT_EQ(out, "");
    ASSERT_TRUE(rez.root);
    EXPECT_EQ(rez.root->name, "ROOT");
    EXPECT_EQ(rez.nodesTotal, 4u);
    EXPECT_TRUE(rez.dataLoaded);
    // Places come with a save; an import has none.
    for (const CREZDir* d : {rez.root.get(), rez.root->GetDir(0)})
        EXPECT_EQ(d->offset + d->length + d->extra, 0u);
    EXPECT_EQ(rez.root->GetDir(0)->GetFile(0)->offset + rez.root->GetDir(0)->GetFile(0)->extra, 0u);
    EXPECT_EQ(FileParts(rez.root.get()), (std::vector<std::string>{"a|txt", "b|txt"}));
    EXPECT_EQ(ContentsOf(rez, rez.root->GetFile(1)), "bee");
    EXPECT_EQ(rez.root->GetFile(1)->length, 3u);
    ASSERT_EQ(DirNames(rez.root.get()), std::vector<std::string>{"sub"});
    const CREZDir* sub = rez.root->GetDir(0);
    EXPECT_EQ(FileParts(sub), std::vector<std::string>{"c|bin"});
    EXPECT_EQ(ContentsOf(rez, sub->GetFile(0)), std::string("\0\x01\xff\r\n", 5));
}

TEST(Import, NamesSplitAtTheLastDot)
{
    ScratchDir dir;
    for (const char* name : {"a.b.c", "Image.JPEG", "README", ".cfg"})
        WriteFileBytes(dir.Path(name), "");
    CREZ rez;
    ASSERT_TRUE(rez.LoadDirectory(dir.Path(), true));
    EXPECT_EQ(FileParts(rez.root.get()), (std::vector<std::string>{"|cfg", "Image|JPEG", "README|", "a.b|c"}));
}

TEST(Import, EmptyFilesAndEmptyFoldersAreNodes)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("empty"));
    WriteFileBytes(dir.Path("zero"), "");
    CREZ rez;
    ASSERT_TRUE(rez.LoadDirectory(dir.Path(), true));
    EXPECT_EQ(rez.nodesTotal, 2u);
    EXPECT_EQ(rez.root->GetDir(0)->DirCount() + rez.root->GetDir(0)->FileCount(), 0u);
    EXPECT_EQ(rez.root->GetFile(0)->length, 0u);
    EXPECT_EQ(ContentsOf(rez, rez.root->GetFile(0)), "");  // contents held, just none of them
}

TEST(Import, FilesOfEverySizeKeepTheirExactContents)
{
    // Sizes on both sides of the copy buffer's size and of the size from
    // which the system copies, and more files than fill one buffer.
    ScratchDir dir;
    std::mt19937 random(7);
    std::string pool(6 * 1024 * 1024 + 64, '\0');
    for (char& c : pool)
        c = static_cast<char>(random());
    const std::vector<size_t> sizes = {0, 1, 4095, 4096, 16 * 1024, 64 * 1024, 300 * 1024 + 3,
                                       1024 * 1024 - 1, 1024 * 1024, 4 * 1024 * 1024 - 1,
                                       4 * 1024 * 1024, 6 * 1024 * 1024 + 7};
    std::vector<std::string> expected;
    for (size_t i = 0; i < sizes.size(); ++i) {
        expected.push_back(pool.substr(i, sizes[i]));
        WriteFileBytes(dir.Path("f" + std::string(1, static_cast<char>('a' + i))), expected.back());
    }
    for (int i = 0; i < 24; ++i)  // 24 x 900 KiB: more than one shared block
        WriteFileBytes(dir.Path("g" + std::to_string(10 + i)), pool.substr(static_cast<size_t>(i), 900 * 1024));

    CREZ rez;
    ASSERT_TRUE(rez.LoadDirectory(dir.Path(), true));
    ASSERT_EQ(rez.root->FileCount(), sizes.size() + 24);
    const SavedArchive saved(rez);
    ASSERT_TRUE(saved.Saved()) << saved.Output();
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(rez.root->GetFile(i)->length, sizes[i]);
        EXPECT_TRUE(saved.Contents(rez.root->GetFile(i)) == expected[i]) << "size " << sizes[i];
    }
    for (size_t i = 0; i < 24; ++i)
        EXPECT_TRUE(saved.Contents(rez.root->GetFile(sizes.size() + i)) == pool.substr(i, 900 * 1024));
    // Nothing is held: the contents are read from the files when wanted.
    fs::remove(dir.Path("fl"));
    EXPECT_EQ(ContentsOf(rez, rez.root->GetFile(sizes.size() - 1)), "<unreadable>");
}

TEST(Import, ViewOnlyMeasuresWithoutReading)
{
    ScratchDir dir;
    WriteFileBytes(dir.Path("a.txt"), "hello");
    MakeSparseFile(dir.Path("max.bin"), 0xFFFFFFFFull);  // the largest length a REZ file holds
    CREZ rez;
    ASSERT_TRUE(rez.LoadDirectory(dir.Path(), false));
    EXPECT_FALSE(rez.dataLoaded);
    EXPECT_EQ(rez.nodesTotal, 2u);
    EXPECT_EQ(rez.root->GetFile(0)->length, 5u);
    EXPECT_EQ(rez.root->GetFile(1)->length, 0xFFFFFFFFu);
    EXPECT_FALSE(rez.root->GetFile(0)->data.Held());
}

TEST(Import, SubFoldersAreJoinedWithOneSeparatorAndATopPrefixIsUsedAsItStands)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("top/a/b"));
    WriteFileBytes(dir.Path("top/a/b/x.dat"), "x");
    // Without a final separator the top path is a prefix: "top*" matches the
    // folder top itself, whose contents are then looked for at "toptop/",
    // and toptop, looked for at "toptoptop/", which is not there: a folder
    // listed that cannot be listed where its name leads.
    fs::create_directories(dir.Path("toptop/inner"));
    WriteFileBytes(dir.Path("toptop/z.txt"), "z");

    CREZ rez;
    ASSERT_TRUE(rez.LoadDirectory(dir.Path("top" + S), true));
    EXPECT_EQ(ContentsOf(rez, rez.root->GetDir(0)->GetDir(0)->GetFile(0)), "x");
    const CREZDir* held = rez.root.get();

    EXPECT_EQ(CaptureStdout([&] { EXPECT_FALSE(rez.LoadDirectory(dir.Path("top"), true)); }),
              "Error when trying to list a directory:\n  " + dir.Path("toptoptop" + S) + "\n\n");
    EXPECT_EQ(rez.root.get(), held);
}

TEST(Import, EmptyOrMissingFolderLeavesTheHeldTree)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("held/only-a-folder"));
    fs::create_directories(dir.Path("empty"));
    CREZ rez;
    ASSERT_TRUE(rez.LoadDirectory(dir.Path("held/"), false));
    const CREZDir* held = rez.root.get();

    for (const std::string& path : {dir.Path("empty/"), dir.Path("missing/")}) {
        std::string out = CaptureStdout([&] { EXPECT_FALSE(rez.LoadDirectory(path, true)); });
        EXPECT_EQ(out, "Either a specified directory is empty, or it doesn't exist:\n  " + path + "\n\n");
        EXPECT_EQ(rez.root.get(), held);
        EXPECT_FALSE(rez.dataLoaded);
        EXPECT_EQ(rez.nodesTotal, 1u);
    }
}

// The package a packing writes is known by what it is, not by its name: a
// second name of it in the folder is passed over too, a file of its name
// elsewhere is packed, and a package not there yet passes nothing over.
TEST(Import, ThePackageBeingWrittenIsPassedOverByIdentity)
{
    ScratchDir dir;
    WriteFileBytes(dir.Path("out.rez"), "an earlier package");
    WriteFileBytes(dir.Path("top/a.txt"), "a");
    WriteFileBytes(dir.Path("top/sub/out.rez"), "another file");
    fs::create_hard_link(dir.Path("out.rez"), dir.Path("top/alias.rez"));
    const std::string top = dir.Path("top/");

    CREZ rez;
    EXPECT_EQ(CaptureStdout([&] { EXPECT_TRUE(rez.LoadDirectory(top, true, dir.Path("out.rez"))); }),
              "The REZ file being written is not packed into itself:\n  " + top + "alias.rez\n\n");
    EXPECT_EQ(Listing(rez), "Directory: \"ROOT\" Offset: 0 Length: 0\n"
                            "  File: \"a.txt\" Offset: 0 Length: 1\n"
                            "  Directory: \"sub\" Offset: 0 Length: 0\n"
                            "    File: \"out.rez\" Offset: 0 Length: 12\n");

    for (const std::string& package : {std::string(), dir.Path("new.rez")}) {
        EXPECT_EQ(CaptureStdout([&] { EXPECT_TRUE(rez.LoadDirectory(top, true, package)); }), "");
        EXPECT_EQ(rez.nodesTotal, 4u);
    }
}

TEST(Import, OversizedFileFailsTheImportAfterEverythingBelowSubFolders)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("top/sub"));
    WriteFileBytes(dir.Path("top/a.txt"), "a");
    // Both are too large; the one below the sub-folder is read first.
    MakeSparseFile(dir.Path("top/huge.bin"), 0x100000000ull);
    MakeSparseFile(dir.Path("top/sub/huge.bin"), 0x100000000ull);

    CREZ rez;
    fs::create_directories(dir.Path("held"));
    WriteFileBytes(dir.Path("held/h.txt"), "held");
    ASSERT_TRUE(rez.LoadDirectory(dir.Path("held/"), true));
    const CREZDir* held = rez.root.get();

    for (bool data : {true, false}) {
        std::string out = CaptureStdout([&] { EXPECT_FALSE(rez.LoadDirectory(dir.Path("top/"), data)); });
        EXPECT_EQ(out, "A file of 4 GiB or more cannot be stored in a REZ package:\n  " +
                           dir.Path("top/sub" + S + "huge.bin") + "\n\n");
        EXPECT_EQ(rez.root.get(), held);
        EXPECT_TRUE(rez.dataLoaded);
        EXPECT_EQ(rez.nodesTotal, 1u);
    }
}

// A folder of many files is measured on several threads: what is told of
// them still comes in the listing's order, up to the first that stops the
// import, whatever the number of workers.
TEST(Import, ManyFilesAreToldInTheListingsOrderWithAnyNumberOfWorkers)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("top"));
    for (int i = 0; i < 400; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        WriteFileBytes(dir.Path(std::string("top/") + name + (i == 50 || i == 350 ? ".toolong" : ".bin")),
                       std::string(static_cast<size_t>(i), 'x'));
    }
    MakeSparseFile(dir.Path("top/f200.bin"), 0x100000000ull);
    const std::string expected =
        "A file's extension longer than four characters cannot be stored in a REZ package:\n  " +
        dir.Path("top/f050.toolong") + "\n\nA file of 4 GiB or more cannot be stored in a REZ package:\n  " +
        dir.Path("top/f200.bin") + "\n\n";
    fs::create_directories(dir.Path("ok"));
    for (int i = 0; i < 300; ++i)
        WriteFileBytes(dir.Path("ok/" + std::to_string(1000 + i)), std::string(static_cast<size_t>(i), 'y'));
    for (const char* workers : {"1", "2", "4"}) {
        WorkersSetting setting(workers);
        CREZ rez;
        EXPECT_EQ(CaptureStdout([&] { EXPECT_FALSE(rez.LoadDirectory(dir.Path("top/"), true)); }), expected)
            << workers;
        ASSERT_TRUE(Quietly([&] { return rez.LoadDirectory(dir.Path("ok/"), true); })) << workers;
        ASSERT_EQ(rez.root->files.size(), 300u);
        size_t i = 0;
        for (const auto& file : rez.root->files) {
            EXPECT_EQ(file->name, std::to_string(1000 + i)) << workers;
            EXPECT_EQ(file->length, i) << workers;
            ++i;
        }
    }
}

#ifndef _WIN32
TEST(Import, OnlyFoldersFilesAndLinksToThemAreListedAndLoopsAreNotFollowed)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("top/sub/deeper"));
    WriteFileBytes(dir.Path("top/real.txt"), "real");
    ASSERT_EQ(mkfifo(dir.Path("top/pipe").c_str(), 0600), 0);  // would block a read
    ASSERT_EQ(symlink("real.txt", dir.Path("top/linked.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.Path("top/dangling").c_str()), 0);
    ASSERT_EQ(symlink("sub", dir.Path("top/sublink").c_str()), 0);   // a folder, not a loop
    ASSERT_EQ(symlink("../..", dir.Path("top/sub/deeper/up").c_str()), 0);  // back to top

    CREZ rez;
    std::string out = CaptureStdout([&] { EXPECT_TRUE(rez.LoadDirectory(dir.Path("top/"), true)); });
    const std::string skip = "Skipping a directory that leads back to a directory above it:\n  ";
    EXPECT_EQ(out, skip + dir.Path("top/sub/deeper/up") + "\n\n" +
                       skip + dir.Path("top/sublink/deeper/up") + "\n\n");
    EXPECT_EQ(DirNames(rez.root.get()), (std::vector<std::string>{"sub", "sublink"}));
    EXPECT_EQ(FileParts(rez.root.get()), (std::vector<std::string>{"linked|txt", "real|txt"}));
    EXPECT_EQ(ContentsOf(rez, rez.root->GetFile(0)), "real");
    EXPECT_EQ(DirNames(rez.root->GetDir(1)), std::vector<std::string>{"deeper"});
    EXPECT_EQ(rez.nodesTotal, 6u);
}
#endif

#ifndef _WIN32
namespace {

// True once the process is blocked writing into a pipe: its kernel wait
// channel says so (x86-64's write to standard output, where that is hidden).
bool WaitForBlockedWrite(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 10000; ++i) {
        const std::string wchan = ReadFileBytes(proc + "/wchan");
        if (wchan.find("pipe_write") != std::string::npos ||
            ReadFileBytes(proc + "/syscall").rfind("1 0x1 ", 0) == 0)
            return true;
        usleep(1000);
    }
    return false;
}

}  // namespace

// A folder gone between its parent's listing and its own: a child process
// imports with its standard output a full pipe, so it stops at the first
// message, printed in the folder listed first, while the next folder is
// removed.
TEST(Import, FolderGoneBeforeItsTurnFailsTheImport)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("top/a"));
    ASSERT_EQ(symlink("..", dir.Path("top/a/up").c_str()), 0);  // reported: it leads back to top
    fs::create_directories(dir.Path("top/b"));
    WriteFileBytes(dir.Path("top/b/f.txt"), "f");

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const int room = fcntl(out[1], F_GETPIPE_SZ);
    ASSERT_GT(room, 0);
    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        setvbuf(stdout, nullptr, _IONBF, 0);
        const std::string filler(static_cast<size_t>(room), '.');
        if (write(STDOUT_FILENO, filler.data(), filler.size()) != room)
            _exit(2);
        CREZ rez;
        _exit(rez.LoadDirectory(dir.Path("top/"), true) ? 0 : 1);
    }
    close(out[1]);
    const bool blocked = WaitForBlockedWrite(child);
    fs::remove_all(dir.Path("top/b"));
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(blocked);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_GE(text.size(), static_cast<size_t>(room));
    EXPECT_EQ(text.substr(static_cast<size_t>(room)),
              "Skipping a directory that leads back to a directory above it:\n  " + dir.Path("top/a/up") +
                  "\n\nError when trying to list a directory:\n  " + dir.Path("top/b/") + "\n\n");
}
#endif

#ifndef _WIN32
// A tree deeper than the longest path the system takes whole: every file
// packs with its bytes, and each entry is looked up in its own folder, not
// along its whole path again (which, past that length, is a walk of one
// folder at a time from the top).
TEST(Import, FilesPastTheLongestPathPackWholeEachLookedUpInItsFolder)
{
    ScratchDir dir;
    constexpr int kLevels = 24;
    constexpr int kBottomFiles = 120;
    const std::string level(200, 'd');
    auto writeAt = [](int folder, const std::string& name, const std::string& bytes) {
        const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    };
    fs::create_directories(dir.Path("top"));
    int folder = open(dir.Path("top").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < kLevels; ++i) {
        ASSERT_EQ(mkdirat(folder, level.c_str(), 0777), 0);
        const int below = openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = below;
        writeAt(folder, "x.txt", "level " + std::to_string(i));
    }
    for (int i = 0; i < kBottomFiles; ++i)
        writeAt(folder, "f" + std::to_string(i) + ".dat", "bottom " + std::to_string(i));
    close(folder);
    ASSERT_GT(dir.Path("top/").size() + kLevels * (level.size() + 1), size_t{PATH_MAX});

    const unsigned long before = PathAt::Lookups();
    CREZ rez;
    ASSERT_TRUE(rez.LoadDirectory(dir.Path("top/"), true));
    const SavedArchive saved(rez);
    ASSERT_TRUE(saved.Saved()) << saved.Output();
    const unsigned long lookups = PathAt::Lookups() - before;

    const CREZDir* at = rez.root.get();
    for (int i = 0; i < kLevels; ++i) {
        ASSERT_EQ(DirNames(at), std::vector<std::string>{level});
        at = at->GetDir(0);
        const CREZFile* x = at->GetFile(at->FileCount() - 1);  // after the f*.dat
        EXPECT_EQ(x->name + "." + x->extension, "x.txt");
        EXPECT_EQ(saved.Contents(x), "level " + std::to_string(i));
    }
    ASSERT_EQ(at->FileCount(), kBottomFiles + 1u);
    for (const CREZFile* file : at->files) {
        if (file->extension == "dat") {
            EXPECT_EQ(saved.Contents(file), "bottom " + file->name.substr(1));
        }
    }
    // At most a few per folder (its listing's reader runs, the save's own
    // files), never one per file.
    const unsigned long folders = kLevels + 1;
    EXPECT_LE(lookups, 2 * folders) << lookups << " lookups from the top";
}
#endif
