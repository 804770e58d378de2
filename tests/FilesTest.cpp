// Input and output files: reading at offsets, copies between files, saves that
// replace their target only when committed, members put in their place, and
// the folders a walk keeps open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/MemberFile.h"
#include "platform/ReplacingFile.h"
#include "platform/Seams.h"
#include "util/utils.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

TEST(InputFile, FolderOrMissingPathDoesNotOpen)
{
    ScratchDir dir;
    InputFile in;
    EXPECT_FALSE(in.Open(dir.Path()));
    EXPECT_FALSE(in.Open(dir.Path("missing")));
}

TEST(InputFile, ReadsAtOffsetsAndComesUpShortAtTheEnd)
{
    ScratchDir dir;
    WriteFileBytes(dir.Path("f"), "0123456789");
    InputFile in;
    ASSERT_TRUE(in.Open(dir.Path("f")));
    EXPECT_EQ(in.Size(), 10u);
    char buffer[8] = {};
    EXPECT_EQ(in.ReadAt(3, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(in.ReadAt(8, buffer, 8), 2u);
    EXPECT_EQ(in.ReadAt(50, buffer, 8), 0u);
}

TEST(ReplacingFile, TargetIsReplacedOnlyOnCommit)
{
    ScratchDir dir;
    const std::string target = dir.Path("out.rez");
    WriteFileBytes(target, "earlier");
    {
        ReplacingFile out;
        ASSERT_TRUE(out.CreateBeside(target));
        ASSERT_TRUE(out.Write("new ", 4));
        ASSERT_TRUE(out.Write("bytes", 5));
        EXPECT_EQ(out.Position(), 9u);
        EXPECT_EQ(ReadFileBytes(target), "earlier");
        // Dropped without a commit: the temporary file goes, the target stays.
    }
    EXPECT_EQ(ReadFileBytes(target), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    ReplacingFile out;
    ASSERT_TRUE(out.CreateBeside(target));
    ASSERT_TRUE(out.Write("new bytes", 9));
    ASSERT_TRUE(out.Write("!", 1));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadFileBytes(target), "new bytes!");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

#ifdef __linux__
// Nothing a killed run could leave: the file has a name only once committed.
TEST(ReplacingFile, TheTemporaryFileHasNoNameUntilTheCommit)
{
    ScratchDir dir;
    const std::string target = dir.Path("out.rez");
    ReplacingFile out;
    ASSERT_TRUE(out.CreateBeside(target));
    ASSERT_TRUE(out.Write("new bytes", 9));
    ASSERT_TRUE(out.Flush());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 0);
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadFileBytes(target), "new bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}
#endif

#ifndef _WIN32
// The new file takes the mode of the one it replaces, and as root its owner
// and group too; without a file there it has the mode a new file gets.
TEST(ReplacingFile, TheReplacementKeepsTheModeAndOwnerOfTheFileItReplaces)
{
    ScratchDir dir;
    const std::string target = dir.Path("out.rez");
    WriteFileBytes(target, "earlier");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);

    ReplacingFile out;
    ASSERT_TRUE(out.CreateBeside(target));
    ASSERT_TRUE(out.Write("new", 3));
    ASSERT_TRUE(out.Commit());
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);

    const mode_t mask = umask(022);
    umask(mask);
    const std::string fresh = dir.Path("fresh.rez");
    ASSERT_TRUE(out.CreateBeside(fresh));
    ASSERT_TRUE(out.Commit());
    ASSERT_EQ(stat(fresh.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0666u & ~mask);
}
#endif

#ifndef _WIN32
namespace {

// Writes `bytes` as the member `name` of folder, whichever way members are
// made here; what Place says.
MemberFile::Placed PlaceMemberIn(const std::string& folder, const std::string& name, const std::string& bytes)
{
    OpenFolder open;
    if (!open.Open(folder))
        return MemberFile::Placed::Failed;
    MemberFile out;
    if (!out.Create(open, name) || !out.Write(bytes.data(), bytes.size()))
        return MemberFile::Placed::Failed;
    return out.Place();
}

}  // namespace

// A member replacing a file keeps its permission bits, whether or not they
// are those a new file gets, but never set-user-ID: that would give the
// archive's bytes the rights of the old file's owner.
TEST(MemberFile, AMemberKeepsThePermissionBitsOfTheFileItReplacesNotSetUserId)
{
    const struct {
        const char* what;
        mode_t before;
        mode_t after;
    } cases[] = {{"04755", 04755, 0755}, {"0600", 0600, 0600}};
    struct UnnamedAgain {
        ~UnnamedAgain() { seams::refuseUnnamedMembers = false; }
    } unnamedAgain;
    for (const bool named : {false, true}) {
        seams::refuseUnnamedMembers = named;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (named ? ", named" : ", unnamed"));
            ScratchDir dir;
            WriteFileBytes(dir.Path("m"), "old");
            ASSERT_EQ(chmod(dir.Path("m").c_str(), c.before), 0);
            EXPECT_EQ(PlaceMemberIn(dir.Path(), "m", "new"), MemberFile::Placed::Done);
            struct stat after;
            ASSERT_EQ(stat(dir.Path("m").c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, c.after);
            EXPECT_EQ(ReadFileBytes(dir.Path("m")), "new");
        }
    }
}
#endif

#ifdef __linux__
// A member without a name replaces a file through a temporary name and a
// rename. Where the rename fails (a folder stands in the place by then) the
// temporary name goes too.
TEST(MemberFile, AMemberWhoseRenameFailsLeavesNoTemporaryName)
{
    ScratchDir dir;
    WriteFileBytes(dir.Path("m"), "old");
    static std::string place;
    place = dir.Path("m");
    seams::betweenLinkAndRename = [](const std::string&) {
        fs::remove(place);
        fs::create_directories(place + "/inside");
    };
    const MemberFile::Placed placed = PlaceMemberIn(dir.Path(), "m", "new");
    seams::betweenLinkAndRename = nullptr;
    EXPECT_EQ(placed, MemberFile::Placed::Failed);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"m"});
    EXPECT_TRUE(fs::is_directory(dir.Path("m/inside")));
}
#endif

TEST(ReplacingFile, ACommitThatFailsRemovesTheTemporaryFile)
{
    ScratchDir dir;
    const std::string target = dir.Path("out.rez");
    ReplacingFile out;
    ASSERT_TRUE(out.CreateBeside(target));
    ASSERT_TRUE(out.Write("new bytes", 9));
    // A folder with something in it takes the target's place after the check
    // CreateBeside made: no rename can replace it.
    fs::create_directories(dir.Path("out.rez/inside"));
    EXPECT_FALSE(out.Commit());
    EXPECT_TRUE(out.Failed());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.rez"});
    EXPECT_TRUE(fs::is_directory(dir.Path("out.rez/inside")));
}

TEST(ReplacingFile, RefusesAFolderOrAMissingFolder)
{
    ScratchDir dir;
    ReplacingFile save;
    EXPECT_FALSE(save.CreateBeside(dir.Path()));
    fs::create_directory(dir.Path("sub"));
    EXPECT_FALSE(save.CreateBeside(dir.Path("sub")));
    EXPECT_FALSE(save.CreateBeside(dir.Path("missing/out.rez")));
    EXPECT_FALSE(save.Write("x", 1));
    EXPECT_TRUE(save.Failed());
    EXPECT_FALSE(save.Commit());
}

TEST(MemberFile, RefusesAMissingFolder)
{
    ScratchDir dir;
    OpenFolder missing;
    EXPECT_FALSE(missing.Open(dir.Path("missing")));
    MemberFile member;
    EXPECT_FALSE(member.Create(missing, "out.rez"));
    EXPECT_FALSE(member.Write("x", 1));
    EXPECT_TRUE(member.Failed());
    EXPECT_EQ(member.Place(), MemberFile::Placed::Failed);
}

#ifndef _WIN32
namespace {

size_t OpenDescriptors()
{
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

}  // namespace

// Paths longer than the system takes whole are looked up a folder at a time,
// each folder closed once the next is open.
TEST(Paths, APathLongerThanTheSystemTakesWholeWorksAndLeavesNothingOpen)
{
    if (!fs::is_directory("/proc/self/fd"))
        GTEST_SKIP() << "no /proc/self/fd to count descriptors";
    ScratchDir dir;
    const std::string level = std::string(200, 'd') + "/";
    std::string deep = dir.Path();
    for (int i = 0; i < 30; ++i)
        deep += level;
    ASSERT_GT(deep.size(), 4096u);
    const size_t before = OpenDescriptors();
    int code = -1;
    CaptureStdout([&] { code = CreateFolder(deep); });
    ASSERT_EQ(code, 0);
    {
        ReplacingFile out;
        ASSERT_TRUE(out.CreateBeside(deep + "f"));
        ASSERT_TRUE(out.Write("deep", 4));
        ASSERT_TRUE(out.Commit());
    }
    InputFile in;
    ASSERT_TRUE(in.Open(deep + "f"));
    char buffer[8] = {};
    EXPECT_EQ(in.ReadAt(0, buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "deep");
    in.Close();
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(ReplacingFile, ADeviceTargetIsRefusedAndStays)
{
    ScratchDir dir;
    const std::string device = dir.Path("null.rez");
    const ChildResult result = WithNullDeviceAt(device, [&] {
        ReplacingFile out;
        EXPECT_FALSE(out.CreateBeside(device));
        struct stat info;
        ASSERT_EQ(lstat(device.c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    });
    if (result == ChildResult::Unavailable)
        GTEST_SKIP() << "no device node here: not root, and no user namespace to bind one in";
    EXPECT_EQ(result, ChildResult::Passed);
}
#endif
