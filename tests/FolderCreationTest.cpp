// Folder creation: missing parents, the codes and messages of each failure,
// real folders in place of whatever stands there,
// and the recursion ending where the system keeps saying a parent is missing.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Folders.h"
#include "util/utils.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {


const std::string kFeedback =
    "Unknown error code. Please, contact me and I'll implement it. Thanks for feedback!\n\n";

std::string NotHandledText(int code, const std::string& path)
{
    return "CreateFolder Error code is not handled!!! Error code: " + std::to_string(code) +
           "  Path:\n" + path + "\n\n";
}

std::string InvalidNameText(const std::string& path)
{
    return "Trying to create a directory with an invalid name:\n  " + path + "\n\n";
}

// A folder below an extraction's target, made and then reported as the
// extraction does.
int MakeAndReport(const OpenFolder& parent, const std::string& name, const std::string& path,
                  OpenFolder* made)
{
    int systemCode = 0;
    const MakeFolderResult result = MakeRealFolder(parent, name, &systemCode, made);
    return ReportRealFolder(result, systemCode, path);
}

}  // namespace

TEST(FolderCreation, ParentIsFoundAtTheLastSeparatorPassingOverOneTrailing)
{
    struct Case {
        const char* path;
        const char* posixParent;  // in each style
        const char* windowsParent;
    };
    const Case cases[] = {
        {"out/a/b/", "out/a/", "out/a/"},
        {"out/a/b", "out/a/", "out/a/"},
        {"out/a//", "out/a/", "out/a/"},  // only one trailing separator is passed over
        {"out/", "", ""},
        {"out", "", ""},
        {"/", "", ""},
        {"", "", ""},
        {"/x", "/", "/"},
        {"out\\a/b\\", "out\\a/", "out\\a/"},  // a backslash is a name byte on POSIX
        {"out\\a", "", "out\\"},
        {"C:\\x\\", "", "C:\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParentFolderOf(c.path, PathStyle::Posix), c.posixParent) << c.path;
        EXPECT_EQ(ParentFolderOf(c.path, PathStyle::Windows), c.windowsParent) << c.path;
    }
}

TEST(FolderCreation, MakesEveryMissingLevelAndSaysNothing)
{
    ScratchDir dir;
    // Two separators inside a missing part name the level above them once
    // more, never the root: a folder made there would be outside the path.
    const std::string gapName = "gap-" + fs::path(dir.Path()).parent_path().filename().string();
    WriteFileBytes(dir.Path("file"), "x");
    fs::create_directory(dir.Path("exists"));
    const std::string cases[] = {
        dir.Path("out" + S + "a" + S + "b" + S),  // three missing levels
        dir.Path("exists"),                       // already there
        dir.Path("exists" + S),
        dir.Path("file"),                         // a file counts as existing
        dir.Path("new" + S + "sub" + S + S),      // trailing double separator
        dir.Path("mixed/a\\b/"),                  // both kinds on Windows; names elsewhere
        dir.Path("gap" + S + "in" + S + S + gapName + S),
    };
    for (const std::string& path : cases) {
        int code = -1;
        std::string out = CaptureStdout([&] { code = CreateFolder(path); });
        EXPECT_EQ(code, 0) << path;
        EXPECT_EQ(out, "") << path;
    }
    EXPECT_TRUE(fs::is_directory(dir.Path("out/a/b")));
    EXPECT_TRUE(fs::is_directory(dir.Path("new/sub")));
    EXPECT_TRUE(fs::is_regular_file(dir.Path("file")));
    EXPECT_TRUE(fs::is_directory(dir.Path("gap/in/" + gapName)));
    std::error_code ignored;
    EXPECT_FALSE(fs::remove(fs::path(dir.Path()).root_path() / gapName, ignored));
#ifdef _WIN32
    EXPECT_TRUE(fs::is_directory(dir.Path("mixed/a/b")));
#else
    EXPECT_TRUE(fs::is_directory(dir.Path("mixed/a\\b")));
#endif
}

TEST(FolderCreation, RejectedNameIsReportedByCreateFolderOnly)
{
    ScratchDir dir;
#ifdef _WIN32
    const std::string path = dir.Path("bad?name");
#else
    const std::string path = dir.Path(std::string(300, 'n'));
#endif
    int code = -1;
    std::string out = CaptureStdout([&] { code = CreateFolder_Wrapper(path); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "");
    out = CaptureStdout([&] { code = CreateFolder(path); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, InvalidNameText(path));
}

TEST(FolderCreation, ParentThatIsAFileIsNotHandled)
{
    ScratchDir dir;
    WriteFileBytes(dir.Path("file"), "x");
    const std::string path = dir.Path("file" + S + "x" + S);
    int code = -1;
    std::string out = CaptureStdout([&] { code = CreateFolder(path); });
    EXPECT_EQ(code, 2);
#ifdef _WIN32
    // The system says the parent is missing although it exists: the second
    // attempt gives up instead of starting over.
    EXPECT_EQ(out, NotHandledText(3, path) + kFeedback + kFeedback);  // ERROR_PATH_NOT_FOUND
#else
    EXPECT_EQ(out, NotHandledText(ENOTDIR, path) + kFeedback);
#endif
    EXPECT_FALSE(fs::is_directory(dir.Path("file/x")));
}

#ifndef _WIN32
TEST(FolderCreation, FailureAtAMissingLevelIsReportedByEveryEnclosingLevel)
{
    ScratchDir dir;
    const std::string top = dir.Path("missing/");
    const std::string bad = top + std::string(300, 'n') + "/";
    const std::string path = bad + "x/";
    int code = -1;
    std::string out = CaptureStdout([&] { code = CreateFolder(path); });
    EXPECT_EQ(code, 1);
    // The bad level fails on its second attempt (reported there and by its
    // own call), then the level that asked for it reports with its path.
    EXPECT_EQ(out, InvalidNameText(bad) + InvalidNameText(bad) + InvalidNameText(path));
    EXPECT_TRUE(fs::is_directory(top));  // made before the failure, left there
}

TEST(FolderCreation, RecursionEndsWhenTheParentExistsButIsStillMissing)
{
    ScratchDir dir;
    // mkdir through a dangling link says "no such file", while the link
    // itself counts as existing.
    ASSERT_EQ(symlink("nowhere", dir.Path("dangling").c_str()), 0);
    const std::string path = dir.Path("dangling/x/");
    int code = -1;
    std::string out = CaptureStdout([&] { code = CreateFolder(path); });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(out, NotHandledText(ENOENT, path) + kFeedback + kFeedback);
}

TEST(FolderCreation, RecursionEndsWhenNoParentIsLeft)
{
    ScratchDir dir;
    fs::create_directory(dir.Path("gone"));
    const fs::path saved = fs::current_path();
    ASSERT_EQ(chdir(dir.Path("gone").c_str()), 0);
    rmdir(dir.Path("gone").c_str());  // the current folder no longer exists
    int code = -1;
    std::string out = CaptureStdout([&] { code = CreateFolder("x"); });
    fs::current_path(saved);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(out, NotHandledText(ENOENT, "x") + kFeedback);
}

TEST(FolderCreation, UnhandledErrorAtAParentIsReportedOnceAndFedBackByEachLevel)
{
    ScratchDir dir;
    fs::create_directory(dir.Path("locked"));
    chmod(dir.Path("locked").c_str(), 0555);
    const std::string path = dir.Path("locked/a/b/");
    const ChildResult result = AsUnprivilegedUser(dir.Path(), [&] {
        int code = -1;
        std::string out = CaptureStdout([&] { code = CreateFolder(path); });
        EXPECT_EQ(code, 2);
        EXPECT_EQ(out, NotHandledText(EACCES, dir.Path("locked/a/")) + kFeedback + kFeedback);
    });
    EXPECT_EQ(result, ChildResult::Passed);
}
#endif

TEST(FolderCreation, RealFolderReplacesWhatStandsInItsPlaceButAFolderOrAFile)
{
    ScratchDir dir;
    fs::create_directories(dir.Path("out/kept"));
    WriteFileBytes(dir.Path("out/kept/old.txt"), "old");
    WriteFileBytes(dir.Path("out/file"), "a file");
    std::vector<std::string> names = {"kept", "new"};
#ifndef _WIN32
    fs::create_directories(dir.Path("elsewhere"));
    ASSERT_EQ(symlink("../elsewhere", dir.Path("out/folder-link").c_str()), 0);
    ASSERT_EQ(symlink("../missing", dir.Path("out/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.Path("out/pipe").c_str(), 0600), 0);
    WriteFileBytes(dir.Path("elsewhere/shared"), "two names");
    ASSERT_EQ(link(dir.Path("elsewhere/shared").c_str(), dir.Path("out/shared").c_str()), 0);
    names.insert(names.end(), {"folder-link", "dangling", "pipe", "shared"});
#endif
    OpenFolder out;
    ASSERT_TRUE(out.Open(dir.Path("out")));
    for (const std::string& name : names) {
        const std::string path = dir.Path("out" + S + name + S);
        int code = -1;
        OpenFolder made;
        std::string printed = CaptureStdout([&] { code = MakeAndReport(out, name, path, &made); });
        EXPECT_EQ(code, 0) << name;
        EXPECT_EQ(printed, "") << name;
        EXPECT_TRUE(made.IsOpen()) << name;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.Path("out/" + name)))) << name;
    }
    EXPECT_EQ(ReadFileBytes(dir.Path("out/kept/old.txt")), "old");
    // A regular file stays, and what would go below it has no folder.
    OpenFolder made;
    std::string printed;
    int code = -1;
    printed = CaptureStdout([&] { code = MakeAndReport(out, "file", dir.Path("out/file/"), &made); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(made.IsOpen());
    EXPECT_EQ(ReadFileBytes(dir.Path("out/file")), "a file");
#ifndef _WIN32
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path("elsewhere")), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadFileBytes(dir.Path("elsewhere/shared")), "two names");
    const std::string below = dir.Path("out/file/sub/");
    OpenFolder under;
    printed = CaptureStdout([&] { code = MakeAndReport(made, "sub", below, &under); });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(printed, NotHandledText(ENOTDIR, below) + kFeedback);
#endif
}

#ifndef _WIN32
namespace {

// The levels "d" below folder, counted and then removed from the deepest up,
// one folder open at a time: a removal from the top down would hold a
// descriptor per level.
int RemoveLevels(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int levels = 0;
    for (int next; fd >= 0 && (next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++levels) {
        close(fd);
        fd = next;
    }
    for (int level = levels; fd >= 0 && level > 0; --level) {
        const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = up;
        if (fd >= 0)
            unlinkat(fd, "d", AT_REMOVEDIR);
    }
    if (fd >= 0)
        close(fd);
    return levels;
}

}  // namespace

// Missing levels are made one after another in a loop: a recursion of a few
// frames per level would overflow this stack long before the last of them.
TEST(FolderCreation, ThousandsOfMissingLevelsUnderASmallStack)
{
    constexpr int kLevels = 2000;
    ScratchDir dir;
    std::string path = dir.Path("deep/");
    for (int i = 0; i < kLevels; ++i)
        path += "d/";
    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit stack = {128 * 1024, 128 * 1024};
        setrlimit(RLIMIT_STACK, &stack);
        _exit(CreateFolder(path));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(RemoveLevels(dir.Path("deep")), kLevels);
}
#endif
