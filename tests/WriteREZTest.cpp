// Writing REZ files: the layout's examples field by field, the progress bar,
// offsets stored back into the tree, refusals, and failed saves that leave
// an earlier archive as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <filesystem>
#include <iterator>

#include "REZBytes.h"
#include "TestSupport.h"
#include "archive/CREZ.h"
#include "platform/Folders.h"

#ifdef _WIN32
#include <share.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace rezbytes;
namespace fs = std::filesystem;

namespace {

struct Saved {
    bool ok = false;
    std::string out;
};

Saved Save(CREZ& rez, const std::string& path)
{
    Saved saved;
    saved.out = CaptureStdout([&] { saved.ok = rez.SaveREZ(path); });
    return saved;
}


size_t EntriesIn(const std::string& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(WriteREZ, OneFileArchiveFieldByField)
{
    CREZ rez;
    StartTree(rez);
    CREZFile* a = AddHeldFile(rez.root.get(), "A", "WAV", "abc");
    FinishTree(rez);
    ScratchDir dir;
    Saved saved = Save(rez, dir.Path("a.rez"));
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.out, kFullBar);  // 50 dots after the file

    const std::string f = ReadFileBytes(dir.Path("a.rez"));
    ASSERT_EQ(f.size(), 218u);
    EXPECT_EQ(f.substr(0, 127), HeaderText());                 // text block
    EXPECT_EQ(f.substr(127, 4), U32(1));                       // constant 1
    EXPECT_EQ(f.substr(131, 4), U32(187));                     // root block offset
    EXPECT_EQ(f.substr(135, 4), U32(31));                      // root block length
    EXPECT_EQ(f.substr(139, 4), U32(0x0012FD1C));              // constants
    EXPECT_EQ(f.substr(143, 4), U32(0xFFFFFFFF));
    EXPECT_EQ(f.substr(147, 4), U32(0x36913B3E));
    EXPECT_EQ(f.substr(151, 4), U32(0));
    EXPECT_EQ(f.substr(155, 4), U32(21));
    EXPECT_EQ(f.substr(159, 4), U32(25));
    EXPECT_EQ(f.substr(163, 4), U32(0));
    EXPECT_EQ(f.substr(167, 4), U32(0x2001));
    EXPECT_EQ(f.substr(171, 13), std::string(13, '\0'));      // three zero words, one zero byte
    EXPECT_EQ(f.substr(184, 3), "abc");                        // the file's bytes
    EXPECT_EQ(f.substr(187, 4), U32(0));                       // element ID: file
    EXPECT_EQ(f.substr(191, 4), U32(184));                     // offset
    EXPECT_EQ(f.substr(195, 4), U32(3));                       // length
    EXPECT_EQ(f.substr(199, 4), U32(0));                       // extra
    EXPECT_EQ(f.substr(203, 4), "FiID");                       // tag
    EXPECT_EQ(f.substr(207, 4), std::string("VAW\0", 4));      // type, reversed
    EXPECT_EQ(f.substr(211, 4), U32(0));                       // zero word
    EXPECT_EQ(f.substr(215, 3), std::string("A\0\0", 3));      // name, two zeros

    EXPECT_EQ(a->offset, 184u);
    EXPECT_EQ(rez.root->offset, 187u);
    EXPECT_EQ(rez.root->length, 31u);
    EXPECT_EQ(rez.nodesDone, 0u);
    EXPECT_EQ(rez.dotsPrinted, 0);
    EXPECT_EQ(rez.nodesTotal, 1u);
}

TEST(WriteREZ, EmptySubdirectoryArchive)
{
    CREZ rez;
    StartTree(rez);
    CREZDir* d = rez.root->AddDir(0, 0, 0, "D");
    FinishTree(rez);
    ScratchDir dir;
    Saved saved = Save(rez, dir.Path("d.rez"));
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.out, kFullBar);
    EXPECT_EQ(ReadFileBytes(dir.Path("d.rez")), Header(184, 18) +
                                                    U32(1) + U32(184) + U32(0) + U32(0) +  // ID, offset, length, extra
                                                    std::string("D\0", 2));               // name, one zero
    EXPECT_EQ(d->offset, 184u);
    EXPECT_EQ(d->length, 0u);
    EXPECT_EQ(rez.root->offset, 184u);
    EXPECT_EQ(rez.root->length, 18u);
}

TEST(WriteREZ, EmptyRootIsTheHeaderAloneAndShowsNoDots)
{
    CREZ rez;
    StartTree(rez);
    FinishTree(rez);
    ScratchDir dir;
    Saved saved = Save(rez, dir.Path("e.rez"));
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.out, kScale + "\n\n");
    EXPECT_EQ(ReadFileBytes(dir.Path("e.rez")), Header(184, 0));
}

TEST(WriteREZ, EmptyFilesAndFoldersTakeTheCurrentPosition)
{
    // Two files and an empty subdirectory: 3 nodes, 33 dots then 17.
    CREZ rez;
    StartTree(rez);
    CREZFile* a = AddHeldFile(rez.root.get(), "a", "", "xy");
    CREZFile* e = AddHeldFile(rez.root.get(), "e", "", "");
    CREZDir* d = rez.root->AddDir(0, 0, 0, "d");
    FinishTree(rez);
    ScratchDir dir;
    Saved saved = Save(rez, dir.Path("t.rez"));
    EXPECT_EQ(saved.out, kFullBar);
    EXPECT_EQ(a->offset, 184u);
    EXPECT_EQ(e->offset, 186u);
    EXPECT_EQ(d->offset, 186u);
    EXPECT_EQ(d->length, 0u);
    EXPECT_EQ(rez.root->offset, 186u);
    EXPECT_EQ(rez.root->length, 31u + 31u + 18u);
    EXPECT_EQ(ReadFileBytes(dir.Path("t.rez")),
              Header(186, 80) + "xy" + FileElement(184, 2, 0, std::string(4, '\0'), "a") +
                  FileElement(186, 0, 0, std::string(4, '\0'), "e") + DirElement(186, 0, 0, "d"));
}

TEST(WriteREZ, TypeFieldKeepsTheLastFourCharacters)
{
    const struct {
        const char* extension;
        std::string type;
        const char* readBack;
    } cases[] = {
        {"WAV", std::string("VAW\0", 4), "WAV"},
        {"", std::string(4, '\0'), ""},
        {"ab", std::string("ba\0\0", 4), "ab"},
        {"abcd", "dcba", "abcd"},
        {"abcde", "edcb", "bcde"},
    };
    CREZ rez;
    StartTree(rez);
    for (size_t i = 0; i < std::size(cases); ++i)
        AddHeldFile(rez.root.get(), std::string(1, static_cast<char>('a' + i)), cases[i].extension, "");
    FinishTree(rez);
    ScratchDir dir;
    ASSERT_TRUE(Save(rez, dir.Path("x.rez")).ok);
    const std::string f = ReadFileBytes(dir.Path("x.rez"));
    ASSERT_EQ(f.size(), 184u + 31u * std::size(cases));

    CREZ back;
    CaptureStdout([&] { back.LoadREZ(dir.Path("x.rez"), true); });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(f.substr(184 + 31 * i + 20, 4), cases[i].type) << cases[i].extension;
        EXPECT_EQ(back.root->GetFile(i)->extension, cases[i].readBack);
    }
}

TEST(WriteREZ, RoundTripIsExactAndTheListingShowsTheNewPlaces)
{
    // A hand-made archive laid out unlike the writer: root block first,
    // contents after it, extra values set.
    const std::string subBlock = FileElement(300, 4, 0x11, std::string("gnp\0", 4), "pic");
    const std::string rootBlock = FileElement(304, 2, 0x22, std::string(4, '\0'), "top") +
                                  DirElement(184 + 53, Size(subBlock), 0x33, "sub");
    ASSERT_EQ(rootBlock.size(), 53u);
    std::string archive = Header(184, 53) + rootBlock + subBlock;
    archive += std::string(300 - archive.size(), '-') + "PNG!" + "hi";

    ScratchDir dir;
    WriteFileBytes(dir.Path("in.rez"), archive);
    CREZ rez;
    ASSERT_TRUE(Quietly([&] { return rez.LoadREZ(dir.Path("in.rez"), true); }));
    Saved first = Save(rez, dir.Path("one.rez"));
    Saved second = Save(rez, dir.Path("two.rez"));
    EXPECT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.out, kFullBar);
    EXPECT_EQ(ReadFileBytes(dir.Path("one.rez")), ReadFileBytes(dir.Path("two.rez")));

    // top (2) at 184; sub's contents: pic (4) at 186, its block (33) at 190;
    // the root block (33 + 20) at 223.
    const std::string expected =
        "Directory: \"ROOT\" Offset: 223 Length: 53\n"
        "  File: \"top\" Offset: 184 Length: 2\n"
        "  Directory: \"sub\" Offset: 190 Length: 33\n"
        "    File: \"pic.png\" Offset: 186 Length: 4\n";
    EXPECT_EQ(Listing(rez), expected);
    EXPECT_EQ(ReadFileBytes(dir.Path("one.rez")),
              Header(223, 53) + "hi" + "PNG!" + FileElement(186, 4, 0x11, std::string("gnp\0", 4), "pic") +
                  FileElement(184, 2, 0x22, std::string(4, '\0'), "top") + DirElement(190, 33, 0x33, "sub"));

    CREZ back;
    CaptureStdout([&] { back.LoadREZ(dir.Path("one.rez"), true); });
    EXPECT_EQ(Listing(back), expected);
    EXPECT_EQ(back.root->GetFile(0)->extra, 0x22u);
    EXPECT_EQ(back.root->GetDir(0)->extra, 0x33u);
    EXPECT_EQ(back.root->GetDir(0)->GetFile(0)->extra, 0x11u);
}

TEST(WriteREZ, RefusedSavesWriteNothingAndChangeNothing)
{
    ScratchDir dir;
    fs::create_directory(dir.Path("folder"));
    const struct {
        const char* what;
        bool tree, data;
        std::string path;
        std::string out;
    } cases[] = {
        {"no tree", false, false, dir.Path("x.rez"),
         "Trying to save REZ file. There's no data structure loaded up in the memory!\n\n"},
        {"view-only", true, false, dir.Path("x.rez"),
         "Error! Trying to save REZ file that is in view-only mode! No actual data is loaded.\n\n"},
        {"target is a folder", true, true, dir.Path("folder"),
         "Error when trying to open REZ file for writing:\n  " + dir.Path("folder") + "\n\n"},
        {"folder does not exist", true, true, dir.Path("nowhere/x.rez"),
         "Error when trying to open REZ file for writing:\n  " + dir.Path("nowhere/x.rez") + "\n\n"},
    };
    for (const auto& c : cases) {
        CREZ rez;
        if (c.tree) {
            StartTree(rez);
            AddHeldFile(rez.root.get(), "f", "txt", "abc")->offset = 77;
            rez.root->offset = 5;
            FinishTree(rez);
            rez.dataLoaded = c.data;
        }
        Saved saved = Save(rez, c.path);
        EXPECT_FALSE(saved.ok) << c.what;
        EXPECT_EQ(saved.out, c.out) << c.what;
        EXPECT_EQ(EntriesIn(dir.Path()), 1u) << c.what;  // only "folder"
        EXPECT_EQ(EntriesIn(dir.Path("folder")), 0u) << c.what;
        if (c.tree) {
            EXPECT_EQ(rez.root->offset, 5u) << c.what;
            EXPECT_EQ(rez.root->GetFile(0)->offset, 77u) << c.what;
        }
    }
}

TEST(WriteREZ, ArchivePastThirtyTwoBitsIsRefusedBeforeWriting)
{
    // 184 + length + 31 = 2^32: one byte too many. The contents are never read.
    CREZ rez;
    StartTree(rez);
    rez.root->AddFile(0, 4294967081u, 0, "", "f")->data = HeldBytes("x");
    FinishTree(rez);
    ScratchDir dir;
    Saved saved = Save(rez, dir.Path("big.rez"));
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.out, "Error! Trying to save REZ file larger than 4294967295 bytes (4294967296 bytes):\n  " +
                             dir.Path("big.rez") + "\n\n");
    EXPECT_EQ(EntriesIn(dir.Path()), 0u);
}

TEST(WriteREZ, ExistingFileThatCannotBeWrittenIsLeftAlone)
{
    ScratchDir dir;
    const std::string target = dir.Path("locked.rez");
    WriteFileBytes(target, "earlier");
    CREZ rez;
    StartTree(rez);
    AddHeldFile(rez.root.get(), "f", "", "new");
    FinishTree(rez);
    auto refused = [&] {
        Saved saved = Save(rez, target);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.out, "Error when trying to open REZ file for writing:\n  " + target + "\n\n");
        EXPECT_EQ(ReadFileBytes(target), "earlier");
        EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    };
#ifdef _WIN32
    // Held open by someone who shares it with no writer.
    FILE* holder = _fsopen(target.c_str(), "rb", _SH_DENYWR);
    ASSERT_NE(holder, nullptr);
    refused();
    fclose(holder);
#else
    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(AsUnprivilegedUser(dir.Path(), refused), ChildResult::Passed);
#endif
}

#ifndef _WIN32
TEST(WriteREZ, FailedWriteLeavesTheEarlierArchiveAndTheTree)
{
    ScratchDir dir;
    const std::string target = dir.Path("out.rez");
    CREZ rez;
    StartTree(rez);
    AddHeldFile(rez.root.get(), "small", "", "abc");
    AddHeldFile(rez.root.get(), "large", "bin", std::string(8192, 'z'));
    rez.root->AddDir(0, 0, 0, "after");
    FinishTree(rez);
    ASSERT_TRUE(Save(rez, target).ok);
    const std::string earlier = ReadFileBytes(target);
    const std::string listing = Listing(rez);

    // In a child: a file size limit makes the large file's write fail. The
    // child reports through its exit code what it saw.
    const int faults = InChildWithFileSizeLimit(4096, [&] {
        AddHeldFile(rez.root.get(), "more", "", "!");  // so the new archive differs
        rez.nodesTotal = rez.root->GetNodesCount();
        const std::string before = Listing(rez);
        Saved saved = Save(rez, target);
        int faults = 0;
        if (saved.ok)
            faults |= 1;
        // The write fails among the root's files, before the first dot.
        if (saved.out != kScale + "\n\nError when trying to write REZ file:\n  " + target + "\n\n")
            faults |= 2;
        if (Listing(rez) != before)
            faults |= 4;
        if (rez.nodesDone != 0 || rez.dotsPrinted != 0)
            faults |= 8;
        return faults;
    });
    EXPECT_EQ(faults, 0) << "1: reported success, 2: output, 4: tree changed, 8: counters";
    EXPECT_EQ(ReadFileBytes(target), earlier);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);  // no temporary file left behind
    EXPECT_EQ(Listing(rez), listing);
}
#endif

// A folder packed, then extracted: every size on both sides of the copy
// buffer and of the size from which the system copies, byte for byte, and
// the packed archive equal to one written from the same bytes held in memory.
TEST(WriteREZ, FolderPackedAndExtractedKeepsEveryByte)
{
    ScratchDir dir;
    std::mt19937 random(11);
    const std::vector<size_t> sizes = {0,          1,          4095,           64 * 1024 - 1, 64 * 1024,
                                       300 * 1024, 1024 * 1024 - 1, 1024 * 1024, 1024 * 1024 + 1,
                                       3 * 1024 * 1024 + 5};
    CREZ held;
    StartTree(held);
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string bytes(sizes[i], '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string name = "f" + std::string(1, static_cast<char>('a' + i));
        WriteFileBytes(dir.Path("in/" + name + ".bin"), bytes);
        AddHeldFile(held.root.get(), name, "bin", bytes);
    }
    // Many small files, more than one buffer's worth, in a sub-folder.
    CREZDir* sub = held.root->AddDir(0, 0, 0, "many");
    for (int i = 0; i < 400; ++i) {
        const std::string bytes(static_cast<size_t>(3000 + i), static_cast<char>('a' + i % 26));
        WriteFileBytes(dir.Path("in/many/m" + std::to_string(1000 + i)), bytes);
        AddHeldFile(sub, "m" + std::to_string(1000 + i), "", bytes);
    }
    // Files that readers take ahead of the writer (with more than one
    // worker) whose bytes fill a reader's buffer long before their number
    // ends a run: a run past the buffer is a heap overflow, which the
    // address sanitizer build reports.
    CREZDir* wide = held.root->AddDir(0, 0, 0, "wide");
    for (int i = 0; i < 40; ++i) {
        std::string bytes(40 * 1000, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        WriteFileBytes(dir.Path("in/wide/w" + std::to_string(10 + i)), bytes);
        AddHeldFile(wide, "w" + std::to_string(10 + i), "", bytes);
    }
    FinishTree(held);
    ASSERT_TRUE(Save(held, dir.Path("held.rez")).ok);

    CREZ rez;
    ASSERT_TRUE(Quietly([&] { return rez.LoadDirectory(dir.Path("in/"), true); }));
    ASSERT_TRUE(Save(rez, dir.Path("packed.rez")).ok);
    EXPECT_TRUE(ReadFileBytes(dir.Path("packed.rez")) == ReadFileBytes(dir.Path("held.rez")));

    CREZ back;
    ASSERT_TRUE(Quietly([&] { return back.LoadREZ(dir.Path("packed.rez"), true); }));
    ASSERT_TRUE(Quietly([&] { return back.SaveDirectory(dir.Path("out/")); }));
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path("in"))) {
        if (!entry.is_regular_file())
            continue;
        const std::string rel = fs::relative(entry.path(), dir.Path("in")).generic_string();
        EXPECT_TRUE(ReadFileBytes(dir.Path("out/" + rel)) == ReadFileBytes(entry.path().string())) << rel;
    }
}

// A file is read when the save reaches it: one that is no longer what the
// import measured fails the save, which names it and leaves the earlier
// archive and no temporary file.
TEST(WriteREZ, FileChangedSinceTheImportFailsTheSave)
{
    const std::string kChanged =
        "A file has changed since the directory was loaded, canceling saving of the REZ file:\n  ";
    const std::string kUnreadable = "Error when reading a file, canceling saving of the REZ file:\n  ";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        const std::string& message;
    } cases[] = {
        {"same size, new time", [](const std::string& p) {
             WriteFileBytes(p, "CHANGED!");
             fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(5));
         }, kChanged},
        {"shorter", [](const std::string& p) { WriteFileBytes(p, "short"); }, kChanged},
        {"longer", [](const std::string& p) { WriteFileBytes(p, "a good deal longer"); }, kChanged},
        {"large file cut", [](const std::string& p) { fs::resize_file(p, 100); }, kChanged},
        {"removed", [](const std::string& p) { fs::remove(p); }, kUnreadable},
        // Same size and time, another file: only its identity tells.
        {"replaced by another", [](const std::string& p) {
             WriteFileBytes(p + ".new", "ORIGINAL");
             fs::last_write_time(p + ".new", fs::last_write_time(p));
             fs::rename(p + ".new", p);
         }, kChanged},
#ifndef _WIN32
        // Opened without blocking; not a regular file, so not read.
        {"a FIFO in its place", [](const std::string& p) {
             fs::remove(p);
             ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
         }, kUnreadable},
#endif
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteFileBytes(dir.Path("in/a.txt"), "first");
        WriteFileBytes(dir.Path("in/sub/b.txt"), "original");
        WriteFileBytes(dir.Path("in/sub/big.bin"), std::string(200 * 1024, 'x'));
        WriteFileBytes(dir.Path("out.rez"), "earlier");
        const bool large = std::string(c.what) == "large file cut";
        const std::string victim = dir.Path(large ? "in/sub/big.bin" : "in/sub/b.txt");
        CREZ rez;
        ASSERT_TRUE(Quietly([&] { return rez.LoadDirectory(dir.Path("in/"), true); }));
        const std::string listing = Listing(rez);
        c.change(victim);
        Saved saved = Save(rez, dir.Path("out.rez"));
        EXPECT_FALSE(saved.ok) << c.what;
        // a.txt, 1 node of 4, went out first: 12 dots.
        EXPECT_EQ(saved.out, kScale + std::string(12, '.') + c.message + dir.Path("in/") + "sub" + kPathSeparator +
                                 (large ? "big.bin" : "b.txt") +
                                 "\n\n\n\n")
            << c.what;
        EXPECT_EQ(ReadFileBytes(dir.Path("out.rez")), "earlier") << c.what;
        EXPECT_EQ(EntriesIn(dir.Path()), 2u) << c.what;  // in/ and out.rez: no temporary file
        EXPECT_EQ(Listing(rez), listing) << c.what;
        EXPECT_EQ(rez.nodesDone, 0u);
        EXPECT_EQ(rez.dotsPrinted, 0);
    }
}

// A package's members that lie side by side are copied in one run; when the
// package is cut after it was read, the run stops in one member, and that
// member is the one named.
TEST(WriteREZ, PackageCutAfterItsReadingNamesTheMemberTheCopyStoppedIn)
{
    ScratchDir dir;
    {
        CREZ rez;
        StartTree(rez);
        for (const char* name : {"a", "b", "c"})
            AddHeldFile(rez.root.get(), name, "bin", std::string(100 * 1024, name[0]));
        FinishTree(rez);
        ASSERT_TRUE(Quietly([&] { return rez.SaveREZ(dir.Path("x.rez")); }));
    }
    for (const auto& cut : {std::pair<uintmax_t, const char*>{184 + 100 * 1024 + 10, "b.bin"},
                            {184 + 200 * 1024, "c.bin"},
                            {184 + 10, "a.bin"}}) {
        fs::remove(dir.Path("cut.rez"));
        fs::copy_file(dir.Path("x.rez"), dir.Path("cut.rez"));
        CREZ rez;
        ASSERT_TRUE(Quietly([&] { return rez.LoadREZ(dir.Path("cut.rez"), true); }));
        fs::resize_file(dir.Path("cut.rez"), cut.first);
        Saved saved = Save(rez, dir.Path("y.rez"));
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.out, kScale + "Error when reading a file, canceling saving of the REZ file:\n  " +
                                 cut.second + "\n\n\n\n")
            << cut.second;
        EXPECT_FALSE(fs::exists(dir.Path("y.rez")));
    }
}
