// A save replacing its target, each way the new archive can take its name:
// unnamed and linked by its descriptor, unnamed and linked through /proc
// where the system refuses the descriptor's link, or named from the start
// where the file system refuses unnamed files or the system refuses both
// links. Every way flushes the bytes before the rename and keeps the mode
// and owner of the archive replaced, set-user-ID bits too.
#include <gtest/gtest.h>

#ifdef __linux__
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "archive/CREZ.h"
#include "platform/Seams.h"

namespace {

// The wrapped calls made while a test listens, in their order: "sync" with
// the inode flushed, "link proc" or "link descriptor", "rename" with the
// new name.
std::mutex callsLock;
bool listening = false;
std::vector<std::string> calls;
std::vector<ino_t> synced;
std::set<std::string> linkedAt;  // the names links were asked to make

void Note(const std::string& call)
{
    std::lock_guard<std::mutex> hold(callsLock);
    if (listening)
        calls.push_back(call);
}

}  // namespace

extern "C" {
int __real_fdatasync(int fd);
int __real_linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
int __real_renameat(int fromDir, const char* from, int toDir, const char* to);

int __wrap_fdatasync(int fd)
{
    struct stat info;
    if (fstat(fd, &info) == 0) {
        std::lock_guard<std::mutex> hold(callsLock);
        if (listening)
            synced.push_back(info.st_ino);
    }
    Note("sync");
    return __real_fdatasync(fd);
}

int __wrap_linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    // A link to "." only asks whether the way is open: it makes nothing.
    if (std::string(to) == ".")
        return __real_linkat(fromDir, from, toDir, to, flags);
    {
        std::lock_guard<std::mutex> hold(callsLock);
        if (listening)
            linkedAt.insert(std::filesystem::path(to).filename().string());
    }
    Note((flags & AT_EMPTY_PATH) != 0 ? "link descriptor"
         : std::string(from).rfind("/proc/self/fd/", 0) == 0 ? "link proc" : std::string("link ") + from);
    return __real_linkat(fromDir, from, toDir, to, flags);
}

int __wrap_renameat(int fromDir, const char* from, int toDir, const char* to)
{
    Note(std::string("rename ") + to);
    return __real_renameat(fromDir, from, toDir, to);
}
}

namespace {

struct Way {
    const char* what;
    bool refuseUnnamedFiles;
    bool refuseDescriptorLink;
    bool refuseProcLink;
    std::vector<std::string> calls;
};
const Way kWays[] = {
    {"unnamed, linked by its descriptor", false, false, false, {"sync", "link descriptor", "rename a.rez"}},
    {"unnamed, the descriptor's link refused", false, true, false, {"sync", "link proc", "rename a.rez"}},
    {"named from the start", true, false, false, {"sync", "rename a.rez"}},
    {"named from the start, both links refused", false, true, true, {"sync", "rename a.rez"}},
};

// Whether this system links a file by its descriptor for whoever opened it
// (Linux 6.10 on, or with CAP_DAC_READ_SEARCH); where it does not, the first
// way tries that and goes through /proc.
bool SystemLinksByDescriptor()
{
    ScratchDir dir;
    const int fd = open(dir.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool linked = __real_linkat(fd, "", AT_FDCWD, dir.Path("probe").c_str(), AT_EMPTY_PATH) == 0;
    close(fd);
    return linked;
}

std::vector<std::string> CallsOf(const Way& way)
{
    std::vector<std::string> expected = way.calls;
    if (!way.refuseUnnamedFiles && !way.refuseDescriptorLink && !way.refuseProcLink && !SystemLinksByDescriptor())
        expected.insert(expected.begin() + 2, "link proc");
    return expected;
}

struct Listening {
    explicit Listening(const Way& way)
    {
        seams::refuseUnnamedFiles = way.refuseUnnamedFiles;
        seams::refuseDescriptorLink = way.refuseDescriptorLink;
        seams::refuseProcLink = way.refuseProcLink;
        std::lock_guard<std::mutex> hold(callsLock);
        calls.clear();
        synced.clear();
        linkedAt.clear();
        listening = true;
    }
    ~Listening()
    {
        seams::refuseUnnamedFiles = seams::refuseDescriptorLink = seams::refuseProcLink = false;
        std::lock_guard<std::mutex> hold(callsLock);
        listening = false;
    }
};

// A save of one small file over `target`, in the given way; the calls it
// made are left in `calls`.
void SaveOver(const std::string& target, const Way& way)
{
    CREZ rez;
    StartTree(rez);
    AddHeldFile(rez.root.get(), "A", "WAV", "abc");
    FinishTree(rez);
    bool saved = false;
    std::string out;
    {
        Listening listen(way);
        out = CaptureStdout([&] { saved = rez.SaveREZ(target); });
    }
    EXPECT_TRUE(saved) << way.what;
    EXPECT_EQ(out, kFullBar) << way.what;
    EXPECT_EQ(ReadFileBytes(target).size(), 218u) << way.what;
}

}  // namespace

TEST(SaveTarget, EveryWayFlushesTheArchiveBeforeItTakesTheTargetsPlace)
{
    for (const Way& way : kWays) {
        ScratchDir dir;
        const std::string target = dir.Path("a.rez");
        WriteFileBytes(target, "earlier");
        SaveOver(target, way);
        EXPECT_EQ(calls, CallsOf(way)) << way.what;
        struct stat info;
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(synced, std::vector<ino_t>{info.st_ino}) << way.what;  // the archive's bytes, not another's
        const auto entries = std::distance(std::filesystem::directory_iterator(dir.Path()),
                                           std::filesystem::directory_iterator());
        EXPECT_EQ(entries, 1) << way.what << ": a temporary file left";
    }
}

// Only root gives a file to another user: the test needs it.
TEST(SaveTarget, TheArchiveReplacedKeepsItsOwnerAndModeSetUserIdToo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "runs as root only: it saves over an archive of another user";
    for (const Way& way : kWays) {
        ScratchDir dir;
        const std::string target = dir.Path("a.rez");
        WriteFileBytes(target, "earlier");
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(target.c_str(), 06751), 0);
        SaveOver(target, way);
        struct stat info;
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u) << way.what;
        EXPECT_EQ(info.st_gid, 65534u) << way.what;
        EXPECT_EQ(info.st_mode & 07777, 06751u) << way.what;
    }
}
// An extracted member is linked at its own name first only where that name
// was free when its folder was read; one replacing a file of an earlier
// extraction goes straight to a temporary name and the rename.
TEST(ExtractTarget, AMemberIsLinkedAtItsNameFirstOnlyWhereTheNameWasFree)
{
    {
        ScratchDir probe;
        const int fd = open(probe.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            GTEST_SKIP() << "the file system of the scratch folder makes no unnamed files";
        close(fd);
    }
    struct Row {
        const char* what;
        bool earlier;      // A.TXT and sub/in.dat there before
        int strangers;     // other files in the target folder
        std::set<std::string> linkedAtFirst;
    };
    const Row rows[] = {
        {"a fresh target", false, 0, {"A.TXT", "new.txt", "in.dat"}},
        {"over an earlier extraction", true, 0, {"new.txt"}},
        // Past what is worth noting, the target's names are tried as before.
        {"a target folder of many other files", true, 100, {"A.TXT", "new.txt"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        const std::string target = dir.Path("out/");
        std::filesystem::create_directories(target + "sub");
        if (row.earlier) {
            WriteFileBytes(target + "A.TXT", "old a");
            WriteFileBytes(target + "sub/in.dat", "old in");
        }
        for (int i = 0; i < row.strangers; ++i)
            WriteFileBytes(target + "other" + std::to_string(i), "");
        CREZ rez;
        StartTree(rez);
        AddHeldFile(rez.root.get(), "A", "TXT", "new a");
        AddHeldFile(rez.root.get(), "new", "txt", "new");
        AddHeldFile(rez.root->AddDir(0, 0, 0, "sub"), "in", "dat", "new in");
        FinishTree(rez);
        std::set<std::string> linked;
        {
            Listening listen(kWays[0]);
            EXPECT_TRUE(Quietly([&] { return rez.SaveDirectory(target); }));
            linked = linkedAt;
        }
        std::set<std::string> linkedAtFirst;
        for (const char* name : {"A.TXT", "new.txt", "in.dat"})
            if (linked.count(name))
                linkedAtFirst.insert(name);
        EXPECT_EQ(linkedAtFirst, row.linkedAtFirst);
        EXPECT_EQ(ReadFileBytes(target + "A.TXT"), "new a");
        EXPECT_EQ(ReadFileBytes(target + "new.txt"), "new");
        EXPECT_EQ(ReadFileBytes(target + "sub/in.dat"), "new in");
    }
}

// Where the system links an unnamed file neither way, members are made under
// a temporary name and renamed into place, fresh and over an earlier
// extraction, and no temporary name is left.
TEST(ExtractTarget, WithoutAWayToLinkAnUnnamedFileMembersAreNamedAndRenamed)
{
    const Way& noLinks = kWays[3];
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier extraction" : "a fresh target");
        ScratchDir dir;
        const std::string target = dir.Path("out/");
        std::filesystem::create_directories(target);
        if (earlier) {
            WriteFileBytes(target + "A.TXT", "old a");
            WriteFileBytes(target + "new.txt", "old new");
        }
        CREZ rez;
        StartTree(rez);
        AddHeldFile(rez.root.get(), "A", "TXT", "new a");
        AddHeldFile(rez.root.get(), "new", "txt", "new");
        FinishTree(rez);
        std::vector<std::string> made;
        {
            Listening listen(noLinks);
            EXPECT_TRUE(Quietly([&] { return rez.SaveDirectory(target); }));
            made = calls;
        }
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, (std::vector<std::string>{"rename A.TXT", "rename new.txt"}));
        EXPECT_EQ(ReadFileBytes(target + "A.TXT"), "new a");
        EXPECT_EQ(ReadFileBytes(target + "new.txt"), "new");
        const auto entries = std::distance(std::filesystem::directory_iterator(target),
                                           std::filesystem::directory_iterator());
        EXPECT_EQ(entries, 2) << "a temporary file left";
    }
}
#endif
