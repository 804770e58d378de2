// The folder export: files and folders written under a target, prefix paths,
// the progress bar through failures, and names from an archive that must not
// be joined to a path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "archive/CREZ.h"
#include "archive/FileIdSet.h"
#include "platform/Folders.h"
#include "platform/Seams.h"
#include "platform/Workers.h"
#include "platform/Signals.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string kDots50(50, '.');

// A.TXT, noext, zero.bin; SUB holding in.dat and the empty folder EMPTY.
void FillSample(CREZ& rez)
{
    StartTree(rez);
    AddHeldFile(rez.root.get(), "A", "TXT", "abc");
    AddHeldFile(rez.root.get(), "noext", "", "no extension");
    AddHeldFile(rez.root.get(), "zero", "bin", "");
    CREZDir* sub = rez.root->AddDir(0, 0, 0, "SUB");
    AddHeldFile(sub, "in", "dat", std::string("\0\r\n\x1a\xff", 5));
    sub->AddDir(0, 0, 0, "EMPTY");
    rez.nodesTotal = rez.root->GetNodesCount();
}

std::string Export(CREZ& rez, const std::string& path, bool expected = true)
{
    return CaptureStdout([&] { EXPECT_EQ(rez.SaveDirectory(path), expected); });
}

}  // namespace

TEST(Export, WritesEveryFileAndFolderWithTheWholeProgressBar)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("out/SUB"));                      // reused
    WriteFileBytes(dir.Path("out/A.TXT"), "an older and longer text");  // overwritten
    CREZ rez;
    FillSample(rez);
    EXPECT_EQ(Export(rez, dir.Path("out" + S)), kScale + kDots50 + "\n\n");
    EXPECT_EQ(ReadFileBytes(dir.Path("out/A.TXT")), "abc");
    EXPECT_EQ(ReadFileBytes(dir.Path("out/noext")), "no extension");
    EXPECT_TRUE(fs::is_regular_file(dir.Path("out/zero.bin")));
    EXPECT_EQ(fs::file_size(dir.Path("out/zero.bin")), 0u);
    EXPECT_EQ(ReadFileBytes(dir.Path("out/SUB/in.dat")), std::string("\0\r\n\x1a\xff", 5));
    EXPECT_TRUE(fs::is_empty(dir.Path("out/SUB/EMPTY")));
    EXPECT_FALSE(fs::exists(dir.Path("out/ROOT")));
    // Counters back to zero; the tree itself untouched.
    EXPECT_EQ(rez.nodesDone, 0u);
    EXPECT_EQ(rez.dotsPrinted, 0);
    EXPECT_EQ(rez.nodesTotal, 6u);
    EXPECT_TRUE(rez.dataLoaded);
    EXPECT_EQ(rez.root->GetFile(0)->length, 3u);
}

TEST(Export, TargetWithoutSeparatorIsAPrefix)
{
    ScratchDir dir;
    CREZ rez;
    FillSample(rez);
    Export(rez, dir.Path("out"));
    EXPECT_TRUE(fs::is_empty(dir.Path("out")));
    EXPECT_EQ(ReadFileBytes(dir.Path("outA.TXT")), "abc");
    EXPECT_EQ(ReadFileBytes(dir.Path("outSUB/in.dat")), std::string("\0\r\n\x1a\xff", 5));
}

TEST(Export, RefusesWithoutATreeWithContents)
{
    ScratchDir dir;
    CREZ rez;
    EXPECT_EQ(Export(rez, dir.Path("out/"), false),
              "Trying to save the directory file. There's no data structure loaded up in the memory!\n\n");
    FillSample(rez);
    rez.dataLoaded = false;
    EXPECT_EQ(Export(rez, dir.Path("out/"), false),
              "Trying to save directory. The REZ file is not loaded in memory - it's in view-only mode.\n\n");
    EXPECT_FALSE(fs::exists(dir.Path("out")));
}

TEST(Export, RootWithoutNodesMakesOnlyTheTarget)
{
    ScratchDir dir;
    CREZ rez;
    StartTree(rez);
    EXPECT_EQ(Export(rez, dir.Path("out/")), kScale + "\n\n");
    EXPECT_TRUE(fs::is_directory(dir.Path("out")));
}

TEST(Export, TargetThatCannotBeMadeStopsBeforeTheScale)
{
    ScratchDir dir;
    WriteFileBytes(dir.Path("file"), "");
    CREZ rez;
    FillSample(rez);
    std::string out = Export(rez, dir.Path("file/out/"), false);
    EXPECT_EQ(out.find(kScale), std::string::npos);
    EXPECT_NE(out.find("Unknown error code."), std::string::npos);
}

TEST(Export, FileThatCannotBeOpenedIsReportedAndCounted)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("out/d"));  // a folder where the file should go
    CREZ rez;
    StartTree(rez);
    AddHeldFile(rez.root.get(), "d", "", "ddd");
    AddHeldFile(rez.root.get(), "e", "txt", "eee");
    rez.nodesTotal = 2;
    EXPECT_EQ(Export(rez, dir.Path("out" + S), false),
              kScale + "Problems when writing file: 0 0 1\n  " + dir.Path("out" + S + "d") + "\n\n" +
                  kDots50 + "\n\n");
    EXPECT_EQ(ReadFileBytes(dir.Path("out/e.txt")), "eee");
}

TEST(Export, FolderThatCannotBeMadeSkipsItsLaterSiblingsOnly)
{
    ScratchDir dir;
#ifdef _WIN32
    const std::string badName = "bad?name";
#else
    const std::string badName(300, 'n');
#endif
    CREZ rez;
    StartTree(rez);
    AddHeldFile(rez.root.get(), "a", "txt", "a");
    CREZDir* parent = rez.root->AddDir(0, 0, 0, "parent");
    AddHeldFile(parent->AddDir(0, 0, 0, badName), "in", "txt", "in");
    AddHeldFile(parent->AddDir(0, 0, 0, "later"), "l", "txt", "l");
    AddHeldFile(rez.root->AddDir(0, 0, 0, "next"), "n", "txt", "n");
    rez.nodesTotal = rez.root->GetNodesCount();
    ASSERT_EQ(rez.nodesTotal, 8u);

    const std::string badPath = dir.Path("out" + S + "parent" + S + badName + S);
    // a.txt: 1 of 8 (6 dots); parent: 2, not advanced; n.txt: 3 (18); next: 4 (25).
    EXPECT_EQ(Export(rez, dir.Path("out" + S), false),
              kScale + std::string(6, '.') +
                  "Trying to create a directory with an invalid name:\n  " + badPath + "\n\n" +
                  "Failed at creating a directory: \n  " + badPath + "\n\n" +
                  std::string(25 - 6, '.') + "\n\n");
    EXPECT_FALSE(fs::exists(dir.Path("out/parent/later")));
    EXPECT_EQ(ReadFileBytes(dir.Path("out/next/n.txt")), "n");
}

#ifndef _WIN32
TEST(Export, FailedWriteIsReportedWithTheFlagsOfAFailedStream)
{
    ScratchDir dir;
    CREZ rez;
    StartTree(rez);
    AddHeldFile(rez.root.get(), "full", "", std::string(5000, 'z'));
    AddHeldFile(rez.root.get(), "ok", "", "ok");
    rez.nodesTotal = 2;
    fs::create_directories(dir.Path("out"));
    WriteFileBytes(dir.Path("out/full"), "older");
    // In a child: a file size limit of 4 KiB makes the first file's write
    // fail (and leaves room for the captured output).
    const std::string expected = kScale + "Problems when writing file: 1 0 1\n  " + dir.Path("out/full") +
                                 "\n\n" + kDots50 + "\n\n";
    EXPECT_EQ(InChildWithFileSizeLimit(4096, [&] { return Export(rez, dir.Path("out/"), false) == expected ? 0 : 1; }), 0)
        << "output differs";
    EXPECT_EQ(ReadFileBytes(dir.Path("out/ok")), "ok");
    // A member cut short never takes the place of what stood there.
    EXPECT_EQ(ReadFileBytes(dir.Path("out/full")), "older");
}
#endif

// Small members are read a run at a time: an archive cut after it was
// loaded still gives each file only the bytes it holds, and every member it
// no longer holds in full is reported.
TEST(Export, ArchiveCutAfterLoadingIsReportedForEachMemberItNoLongerHolds)
{
    ScratchDir dir;
    CREZ held;
    StartTree(held);
    AddHeldFile(held.root.get(), "a", "", std::string(3000, 'a'));
    AddHeldFile(held.root.get(), "b", "", std::string(3000, 'b'));
    AddHeldFile(held.root.get(), "c", "", std::string(3000, 'c'));
    AddHeldFile(held.root->AddDir(0, 0, 0, "sub"), "d", "", std::string(2000, 'd'));
    FinishTree(held);
    ASSERT_TRUE(Quietly([&] { return held.SaveREZ(dir.Path("x.rez")); }));
    CREZ rez;
    ASSERT_TRUE(Quietly([&] { return rez.LoadREZ(dir.Path("x.rez"), true); }));
    fs::resize_file(dir.Path("x.rez"), 184 + 3000 + 1000);  // the header, a, and a third of b

    const std::string out = dir.Path("out" + S);
    auto problem = [&](const std::string& name) { return "Problems when writing file: 1 0 1\n  " + out + name + "\n\n"; };
    EXPECT_EQ(Export(rez, out, false), kScale + problem("b") + problem("c") + std::string(30, '.') +
                                    problem("sub" + S + "d") + std::string(20, '.') + "\n\n");
    EXPECT_EQ(ReadFileBytes(dir.Path("out/a")), std::string(3000, 'a'));
    for (const char* cut : {"out/b", "out/c", "out/sub/d"})
        EXPECT_FALSE(fs::exists(dir.Path(cut))) << cut;
}

TEST(Export, UnsafeNamesAreReportedAndPassedOverWithEverythingBelow)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("out/inner"));
    const std::string target = dir.Path("out" + S + "inner" + S);
    // Some names are unsafe only where the system gives their bytes a
    // meaning: those rows run on that system alone.
    const bool windows = kHostStyle == PathStyle::Windows;
    struct Name {
        std::string name, extension;
        bool windowsOnly = false;
    };
    const Name unsafeFiles[] = {
        {"", ""}, {".", ""}, {"..", ""}, {"../escape", "txt"}, {"..\\escape", "txt"},
        {"a/b", ""}, {"x", "y/../../escape"},
        {"c:escape", "", true}, {". .", "", true}, {"..", " ", true},
    };
    const Name unsafeDirs[] = {
        {"", ""}, {".", ""}, {"..", ""}, {"../up", ""}, {"a\\b", ""}, {"d:", "", true}, {"...", "", true},
    };
    CREZ rez;
    StartTree(rez);
    std::string fileMessages, dirMessages;
    size_t files = 1, dirs = 1;  // with the safe ones
    for (const Name& n : unsafeFiles) {
        if (n.windowsOnly && !windows)
            continue;
        ++files;
        AddHeldFile(rez.root.get(), n.name, n.extension, "escaped");
        const std::string full = n.extension.empty() ? n.name : n.name + "." + n.extension;
        fileMessages += "Skipping a file whose name is not safe to write:\n  " + target + full + "\n\n";
    }
    AddHeldFile(rez.root.get(), "", "hidden", "a dot file is fine");
    for (const Name& n : unsafeDirs) {
        if (n.windowsOnly && !windows)
            continue;
        ++dirs;
        AddHeldFile(rez.root->AddDir(0, 0, 0, n.name), "below", "txt", "escaped");
        dirMessages += "Skipping a directory whose name is not safe to write:\n  " + target + n.name + "\n\n";
    }
    AddHeldFile(rez.root->AddDir(0, 0, 0, "safe"), "below", "txt", "inside");
    rez.nodesTotal = rez.root->GetNodesCount();

    // A passed-over node counts as handled, what is below it does not.
    const size_t afterFiles = files * 50 / rez.nodesTotal;
    const size_t atEnd = (files + dirs + 1) * 50 / rez.nodesTotal;
    EXPECT_EQ(Export(rez, target, false), kScale + fileMessages + std::string(afterFiles, '.') + dirMessages +
                                       std::string(atEnd - afterFiles, '.') + "\n\n");

    EXPECT_EQ(ReadFileBytes(target + ".hidden"), "a dot file is fine");
    EXPECT_EQ(ReadFileBytes(target + "safe" + S + "below.txt"), "inside");
    // Nothing was written anywhere else.
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
        written.push_back(fs::relative(entry.path(), dir.Path()).generic_string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"out", "out/inner", "out/inner/.hidden",
                                                 "out/inner/safe", "out/inner/safe/below.txt"}));
}

// A name passed over is a member not written: the run fails for it alone,
// a file's as much as a folder's.
TEST(Export, AnUnsafeNameAloneFailsTheRun)
{
    const std::string kFile = "Skipping a file whose name is not safe to write:\n  ";
    const std::string kDir = "Skipping a directory whose name is not safe to write:\n  ";
    for (const bool folder : {false, true}) {
        ScratchDir dir;
        const std::string target = dir.Path("out" + S);
        CREZ rez;
        StartTree(rez);
        if (folder)
            AddHeldFile(rez.root->AddDir(0, 0, 0, ".."), "below", "txt", "escaped");
        else
            AddHeldFile(rez.root.get(), "..", "", "escaped");
        AddHeldFile(rez.root.get(), "ok", "txt", "written");
        rez.nodesTotal = rez.root->GetNodesCount();
        // The file: 2 nodes, both handled by the end of the root's files. The
        // folder: 3 nodes, one handled then, two at the end.
        const std::string expected = folder ? kScale + std::string(16, '.') + kDir + target + "..\n\n" +
                                                  std::string(17, '.') + "\n\n"
                                            : kScale + kFile + target + "..\n\n" + kDots50 + "\n\n";
        EXPECT_EQ(Export(rez, target, false), expected) << (folder ? "folder" : "file");
        EXPECT_EQ(ReadFileBytes(target + "ok.txt"), "written");
    }
}

#ifndef _WIN32
// Another process may change the target while an export runs. What it swaps
// in below the target, between two steps of the export, is never followed.
namespace {

struct Swap {
    static std::string root;
    static std::string at;  // the name whose seam swaps
    static void Apply(const std::string& name)
    {
        if (name != at)
            return;
        fs::rename(root + "out/sub", root + "out/moved");
        fs::create_directory_symlink("../elsewhere", root + "out/sub");
    }
};
std::string Swap::root;
std::string Swap::at;

struct SeamsReset {
    ~SeamsReset() { seams::afterFolderMade = seams::beforeMemberMade = nullptr; }
};

// sub holding a and b, then the root's file z.
void FillSwapSample(CREZ& rez)
{
    StartTree(rez);
    AddHeldFile(rez.root.get(), "z", "", "z");
    CREZDir* sub = rez.root->AddDir(0, 0, 0, "sub");
    AddHeldFile(sub, "a", "", "a");
    AddHeldFile(sub, "b", "", "b");
    rez.nodesTotal = rez.root->GetNodesCount();
}

}  // namespace

TEST(Export, ALinkSwappedInForAFolderJustMadeIsNotFollowed)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("elsewhere"));
    SeamsReset reset;
    Swap::root = dir.Path();
    Swap::at = "sub";
    seams::afterFolderMade = Swap::Apply;
    CREZ rez;
    FillSwapSample(rez);
    const std::string sub = dir.Path("out/sub/");
    // z: 1 of 4 (12 dots); sub fails and is not counted.
    EXPECT_EQ(Export(rez, dir.Path("out/"), false),
              kScale + std::string(12, '.') + "CreateFolder Error code is not handled!!! Error code: " +
                  std::to_string(ENOTDIR) + "  Path:\n" + sub + "\n\n" +
                  "Unknown error code. Please, contact me and I'll implement it. Thanks for feedback!\n\n" +
                  "Failed at creating a directory: \n  " + sub + "\n\n" + "\n\n");
    EXPECT_TRUE(fs::is_empty(dir.Path("elsewhere")));
    EXPECT_TRUE(fs::is_empty(dir.Path("out/moved")));
}

TEST(Export, AFolderSwappedInForAFolderJustMadeIsNotUsed)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("elsewhere"));
    SeamsReset reset;
    seams::afterFolderMade = [](const std::string& name) {
        if (name == "sub") {
            fs::rename(Swap::root + "out/sub", Swap::root + "out/moved");
            fs::rename(Swap::root + "elsewhere", Swap::root + "out/sub");
        }
    };
    Swap::root = dir.Path();
    CREZ rez;
    FillSwapSample(rez);
    const std::string out = Export(rez, dir.Path("out/"), false);
    EXPECT_NE(out.find("Error code: " + std::to_string(ESTALE) + "  Path:\n" + dir.Path("out/sub/")), std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_empty(dir.Path("out/sub")));
    EXPECT_TRUE(fs::is_empty(dir.Path("out/moved")));
}

TEST(Export, AFolderSwappedForALinkBetweenTwoMembersKeepsTheRestInTheFolderOpen)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("elsewhere"));
    SeamsReset reset;
    Swap::root = dir.Path();
    Swap::at = "b";
    seams::beforeMemberMade = Swap::Apply;
    CREZ rez;
    FillSwapSample(rez);
    EXPECT_EQ(Export(rez, dir.Path("out/")), kScale + kDots50 + "\n\n");
    EXPECT_TRUE(fs::is_empty(dir.Path("elsewhere")));
    EXPECT_EQ(ReadFileBytes(dir.Path("out/moved/a")), "a");
    EXPECT_EQ(ReadFileBytes(dir.Path("out/moved/b")), "b");
}

// The file of an earlier member, found again where a later one goes, keeps
// its bytes: here another process moves it there, as a system that folds
// names together finds "a" where "A" goes. Such a folder is written in order
// whatever the workers, so that "a" is there to move.
TEST(Export, AFileThisExportWroteIsNeverReplacedByALaterMember)
{
    ScratchDir dir;
    SeamsReset reset;
    Swap::root = dir.Path();
    seams::beforeMemberMade = [](const std::string& name) {
        if (name == "A")
            fs::rename(Swap::root + "out/sub/a", Swap::root + "out/sub/A");
    };
    CREZ rez;
    StartTree(rez);
    AddHeldFile(rez.root.get(), "z", "", "z");
    CREZDir* sub = rez.root->AddDir(0, 0, 0, "sub");
    AddHeldFile(sub, "a", "", "a");
    AddHeldFile(sub, "A", "", "A");
    rez.nodesTotal = rez.root->GetNodesCount();
    EXPECT_EQ(Export(rez, dir.Path("out/"), false),
              kScale + std::string(12, '.') + "Problems when writing file: 0 0 1\n  " + dir.Path("out/sub/A") +
                  "\n\n" + std::string(38, '.') + "\n\n");
    EXPECT_EQ(ReadFileBytes(dir.Path("out/sub/A")), "a");
    EXPECT_FALSE(fs::exists(dir.Path("out/sub/a")));
}
#endif

#ifndef _WIN32
namespace {

int endingSignal = 0;

// Sent when a write passes the file size limit: in the middle of writing a
// member, at a byte the test chooses. Sent to the process, as a user sends
// it. On the main thread it arrives once this handler returns; a worker
// leaves it to the main thread, and waits here for the end. Which thread
// this is cannot be read off the signal mask: a sanitizer may run handlers
// with every signal blocked.
extern "C" void EndAtTheLimit(int)
{
    if (syscall(SYS_gettid) != getpid())
        SignalTheProcessForGood(endingSignal);
    kill(getpid(), endingSignal);
}

}  // namespace

TEST(ExportDeathTest, ARunEndedWhileAMemberIsWrittenLeavesEveryPlaceOldOrWhole)
{
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        fs::create_directories(dir.Path("out/sub"));
        WriteFileBytes(dir.Path("out/whole"), "old whole");
        WriteFileBytes(dir.Path("out/sub/cut"), "old cut");
        CREZ rez;
        StartTree(rez);
        AddHeldFile(rez.root.get(), "whole", "", "written before");
        AddHeldFile(rez.root->AddDir(0, 0, 0, "sub"), "cut", "", std::string(5000, 'c'));
        rez.nodesTotal = rez.root->GetNodesCount();
        EXPECT_EXIT(
            {
                InstallSignalHandlers();
                endingSignal = number;
                signal(SIGXFSZ, EndAtTheLimit);
                struct rlimit limit;
                limit.rlim_cur = limit.rlim_max = 4096;
                setrlimit(RLIMIT_FSIZE, &limit);
                CaptureStdout([&] { rez.SaveDirectory(dir.Path("out/")); });
                _exit(0);
            },
            testing::KilledBySignal(number), "");
        // Workers write the two side by side: the first may not be in
        // place yet, and then the old one stands there.
        const std::string whole = ReadFileBytes(dir.Path("out/whole"));
        if (WorkerCount() == 1)
            EXPECT_EQ(whole, "written before") << strsignal(number);
        else
            EXPECT_TRUE(whole == "written before" || whole == "old whole") << whole << ", " << strsignal(number);
        EXPECT_EQ(ReadFileBytes(dir.Path("out/sub/cut")), "old cut") << strsignal(number);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path("out/sub")), fs::directory_iterator()), 1)
            << strsignal(number);
    }
}
#endif

TEST(FileIdSet, HoldsWhatWasPutInThroughEveryGrowthAndNothingElse)
{
    FileIdSet set;
    EXPECT_FALSE(set.Contains(FileId{}));
    for (uint64_t i = 0; i < 5000; ++i) {
        FileId id;
        id.volume = i % 3;
        id.index = i / 3;  // {0, 0} among them
        set.Insert(id);
        set.Insert(id);
    }
    for (uint64_t i = 0; i < 5000; ++i) {
        FileId id;
        id.volume = i % 3;
        id.index = i / 3;
        EXPECT_TRUE(set.Contains(id)) << i;
        id.volume = 3;
        EXPECT_FALSE(set.Contains(id)) << i;
    }
}
