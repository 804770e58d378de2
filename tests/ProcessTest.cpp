// The process around the tool on POSIX systems: standard streams it was
// started without, and the signals that end a run while a save is under way.
// Each case runs in a child process of its own (a death test), since it
// closes streams or ends by a signal.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "platform/Process.h"
#include "platform/Signals.h"

namespace fs = std::filesystem;

namespace {

bool IsSameFile(int fd, const char* path)
{
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

TEST(StandardStreamsDeathTest, ClosedOnesGetTheNullDeviceOpenOnesStay)
{
    ScratchDir dir;
    const std::string kept = dir.Path("kept");
    WriteFileBytes(kept, "");
    // Input and error closed, output on a file: only the closed two change.
    EXPECT_EXIT(
        {
            const int file = open(kept.c_str(), O_WRONLY);
            dup2(file, STDOUT_FILENO);
            close(file);
            close(STDIN_FILENO);
            close(STDERR_FILENO);
            OpenNullForClosedStandardStreams();
            char byte;
            const bool ok = IsSameFile(STDIN_FILENO, "/dev/null") && read(STDIN_FILENO, &byte, 1) == 0 &&
                            IsSameFile(STDOUT_FILENO, kept.c_str()) &&
                            IsSameFile(STDERR_FILENO, "/dev/null") && write(STDERR_FILENO, "x", 1) == 1;
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // All three closed: the next file opened must not become standard output.
    EXPECT_EXIT(
        {
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            OpenNullForClosedStandardStreams();
            const int file = open(kept.c_str(), O_WRONLY);
            _exit(file > STDERR_FILENO && IsSameFile(STDOUT_FILENO, "/dev/null") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SignalsDeathTest, EachEndingSignalRemovesTheRegisteredFileAndEndsTheRunByItself)
{
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        const std::string temp = dir.Path("temp"), earlier = dir.Path("earlier");
        WriteFileBytes(temp, "partial");
        WriteFileBytes(earlier, "partial");
        // A later registration replaces an earlier one.
        EXPECT_EXIT(
            {
                InstallSignalHandlers();
                RemoveFileOnSignal(earlier);
                RemoveFileOnSignal(temp);
                raise(number);
            },
            testing::KilledBySignal(number), "");
        EXPECT_FALSE(fs::exists(temp)) << strsignal(number);
        EXPECT_TRUE(fs::exists(earlier)) << strsignal(number);
    }
}

#if defined(__i386__) || defined(__x86_64__)
// A signal that comes in the middle of a backward copy (memmove of
// overlapping bytes sets the direction flag): the handler works as ever.
// Where the signal arrives with the flag still set depends on who delivers
// it: a kernel clears it, qemu's user mode does not.
TEST(SignalsDeathTest, ASignalAmidABackwardCopyRemovesTheFileAndEndsTheRun)
{
    ScratchDir dir;
    const std::string temp = dir.Path("temp");
    WriteFileBytes(temp, "partial");
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            RemoveFileOnSignal(temp);
            // kill() is a bare system call wrapper: no string instruction
            // runs before the signal is taken on its way back.
            __asm__ volatile("std" ::: "memory");
            kill(getpid(), SIGTERM);
            __asm__ volatile("cld" ::: "memory");
            _exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(fs::exists(temp));
}
#endif

TEST(SignalsDeathTest, AFileBelowAPathLongerThanTheSystemLimitIsRemovedToo)
{
    // 17 levels of 250-byte names, made and removed one name at a time.
    ScratchDir dir;
    const std::string level(250, 'l');
    std::vector<int> folders = {open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY)};
    std::string path = dir.Path();
    for (int i = 0; i < 17; ++i) {
        ASSERT_EQ(mkdirat(folders.back(), level.c_str(), 0700), 0);
        folders.push_back(openat(folders.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
        path += level + "/";
    }
    path += "temp";
    ASSERT_GT(path.size(), 4096u);
    close(openat(folders.back(), "temp", O_WRONLY | O_CREAT, 0600));
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            RemoveFileOnSignal(path);
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
    struct stat info;
    EXPECT_NE(fstatat(folders.back(), "temp", &info, 0), 0);
    unlinkat(folders.back(), "temp", 0);
    for (size_t i = folders.size() - 1; i > 0; --i) {
        close(folders[i]);
        unlinkat(folders[i - 1], level.c_str(), AT_REMOVEDIR);
    }
    close(folders[0]);
}

TEST(SignalsDeathTest, AFileNoLongerRegisteredStays)
{
    ScratchDir dir;
    const std::string kept = dir.Path("kept");
    WriteFileBytes(kept, "whole");
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            RemoveFileOnSignal(kept);
            DontRemoveFileOnSignal();
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(fs::exists(kept));
}

TEST(SignalsDeathTest, ASignalIgnoredAtStartStaysIgnored)
{
    ScratchDir dir;
    const std::string temp = dir.Path("temp");
    WriteFileBytes(temp, "partial");
    // As under nohup: the hangup neither ends the run nor removes the file.
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            InstallSignalHandlers();
            RemoveFileOnSignal(temp);
            raise(SIGHUP);
            _exit(7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_TRUE(fs::exists(temp));
}

TEST(SignalsDeathTest, ASignalWhileHeldComesOnceTheFileIsRegistered)
{
    ScratchDir dir;
    const std::string temp = dir.Path("temp"), reached = dir.Path("reached");
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            {
                SignalsHeld held;
                raise(SIGTERM);
                WriteFileBytes(reached, "");
                WriteFileBytes(temp, "made after the signal was sent");
                RemoveFileOnSignal(temp);
            }
            _exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(fs::exists(reached));  // held back while the file was made
    EXPECT_FALSE(fs::exists(temp));    // then delivered, with the path in place
}

TEST(SignalsDeathTest, AReaderThatGoesAwayNoLongerEndsTheRun)
{
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            int ends[2];
            if (pipe(ends) != 0)
                _exit(2);
            close(ends[0]);
            const bool failed = write(ends[1], "x", 1) == -1 && errno == EPIPE;
            _exit(failed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

#endif
