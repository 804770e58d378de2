// Input and output files: reading at offsets, copies between files, outputs that
// replace their target only when committed, and the folders a walk keeps open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/Folders.h"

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

TEST(OutputFile, TargetIsReplacedOnlyOnCommit)
{
    ScratchDir dir;
    const std::string target = dir.Path("out.rez");
    WriteFileBytes(target, "earlier");
    {
        OutputFile out;
        ASSERT_TRUE(out.CreateBeside(target));
        ASSERT_TRUE(out.Write("new ", 4));
        ASSERT_TRUE(out.Write("bytes", 5));
        EXPECT_EQ(out.Position(), 9u);
        EXPECT_EQ(ReadFileBytes(target), "earlier");
        // Dropped without a commit: the temporary file goes, the target stays.
    }
    EXPECT_EQ(ReadFileBytes(target), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    OutputFile out;
    ASSERT_TRUE(out.CreateBeside(target));
    ASSERT_TRUE(out.Write("new bytes", 9));
    ASSERT_TRUE(out.Write("!", 1));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadFileBytes(target), "new bytes!");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(OutputFile, ACommitThatFailsRemovesTheTemporaryFile)
{
    ScratchDir dir;
    const std::string target = dir.Path("out.rez");
    OutputFile out;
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

TEST(OutputFile, RefusesAFolderOrAMissingFolder)
{
    ScratchDir dir;
    OutputFile out;
    EXPECT_FALSE(out.CreateBeside(dir.Path()));
    fs::create_directory(dir.Path("sub"));
    EXPECT_FALSE(out.CreateBeside(dir.Path("sub")));
    EXPECT_FALSE(out.CreateBeside(dir.Path("missing/out.rez")));
    EXPECT_FALSE(out.Create(dir.Path("missing/out.rez")));
    EXPECT_FALSE(out.Write("x", 1));
    EXPECT_TRUE(out.Failed());
}

#ifndef _WIN32
namespace {

size_t OpenDescriptors()
{
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::string Levels(int n)
{
    std::string path;
    for (int i = 0; i < n; ++i)
        path += "d/";
    return path;
}

}  // namespace

TEST(Paths, AWalkThroughADeepTreeKeepsABoundedNumberOfFoldersOpenAndClosesThemAtItsEnd)
{
    if (!fs::is_directory("/proc/self/fd"))
        GTEST_SKIP() << "no /proc/self/fd to count descriptors";
    ScratchDir dir;
    const int depth = 300;
    fs::create_directories(dir.Path(Levels(depth)));
    for (int level : {10, depth - 1, depth})
        WriteFileBytes(dir.Path(Levels(level) + "f"), "at " + std::to_string(level));

    const size_t before = OpenDescriptors();
    {
        FolderWalk walk;
        // Down to the bottom, back up past the folders kept open, down again.
        for (int level : {depth, 10, depth - 1, depth}) {
            InputFile in;
            ASSERT_TRUE(in.Open(dir.Path(Levels(level) + "f"))) << level;
            char buffer[8] = {};
            const std::string want = "at " + std::to_string(level);
            EXPECT_EQ(in.ReadAt(0, buffer, sizeof buffer), want.size());
            EXPECT_EQ(std::string(buffer, want.size()), want);
            EXPECT_LE(OpenDescriptors(), before + 64 + 1) << level;  // at most 64 folders, and the file
        }
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(OutputFile, ADeviceTargetIsRefusedAndStays)
{
    ScratchDir dir;
    const std::string device = dir.Path("null.rez");
    const ChildResult result = WithNullDeviceAt(device, [&] {
        OutputFile out;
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
