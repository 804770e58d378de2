// Workers under a low limit on open files: at every limit at which one
// thread extracts or saves, any number of workers does too, with the same
// messages and the same files.
#include <gtest/gtest.h>

#include "platform/Descriptors.h"

// Workers get only what is left beside the thread that runs, never more than
// asked for; the folders get what is left after them, within their bound.
TEST(DescriptorLimit, FitGivesWorkersAndFoldersOnlyWhatIsLeft)
{
    const RunCosts costs{10, 5, 64};  // alone, per worker, most folders
    const struct {
        unsigned workers;
        size_t free;
        unsigned threads;
        size_t folders;
    } cases[] = {
        {1, 4096, 0, 64},  // one worker: the thread alone
        {8, 0, 0, 0},      // not even that: nothing left, no wrap-around
        {8, 9, 0, 0},
        {8, 14, 0, 4},     // a worker short of its last descriptor
        {8, 15, 1, 0},
        {8, 27, 3, 2},
        {2, 4096, 2, 64},  // every worker asked for, folders at their bound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.free) + " free");
        const DescriptorFit fit = Fit(costs, c.workers, c.free);
        EXPECT_EQ(fit.threads, c.threads);
        EXPECT_EQ(fit.folders, c.folders);
    }
    // A save bounds no folders of its own: each trail bounds those it holds.
    const DescriptorFit save = Fit(SaveCosts(), 2, 1000);
    EXPECT_EQ(save.threads, 2u);
    EXPECT_EQ(save.folders, 1000 - kDescriptorsOfTheWriter - 2 * kDescriptorsPerRead);
}

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "archive/CREZ.h"
#include "platform/Files.h"
#include "platform/FolderTrail.h"

namespace fs = std::filesystem;

namespace {

// The run's result and its standard output, from a child whose soft limit
// on open files is `limit` while fn runs.
struct LimitedRun {
    bool ran = false;  // the child ended normally
    bool succeeded = false;
    std::string output;
};

LimitedRun UnderDescriptorLimit(rlim_t limit, const std::string& workers, const std::string& outputFile,
                                const std::function<bool()>& fn)
{
    fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        WorkersSetting setting(workers);
        bool succeeded = false;
        const std::string text = CaptureStdout([&] {
            struct rlimit before;
            getrlimit(RLIMIT_NOFILE, &before);
            struct rlimit lowered = {limit, before.rlim_max};
            setrlimit(RLIMIT_NOFILE, &lowered);
            succeeded = fn();
            setrlimit(RLIMIT_NOFILE, &before);
        });
        WriteFileBytes(outputFile, text);
        _exit(succeeded ? 0 : 1);
    }
    int status = 0;
    LimitedRun run;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.ran = true;
        run.succeeded = WEXITSTATUS(status) == 0;
        run.output = ReadFileBytes(outputFile);
    }
    return run;
}

// Every file and folder below folder, with its bytes, as one text.
std::string Tree(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        tree[relative] = entry.is_directory() ? "<folder>" : ReadFileBytes(entry.path().string());
    }
    std::string text;
    for (const auto& [path, bytes] : tree)
        text += path + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
    return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Three levels of folders, each with runs of small members and a few large
// ones, which workers write side by side.
void FillLevels(CREZ& rez)
{
    StartTree(rez);
    CREZDir* dir = rez.root.get();
    for (int level = 0; level < 3; ++level) {
        for (int i = 0; i < 60; ++i)
            AddHeldFile(dir, "f" + std::to_string(i), "TXT", std::string(static_cast<size_t>(i * 13 % 900), static_cast<char>('a' + level)));
        for (int i = 0; i < 3; ++i)
            AddHeldFile(dir, "big" + std::to_string(i), "", std::string(70000 + i, static_cast<char>('A' + i)));
        for (int side = 0; side < 4; ++side) {
            CREZDir* other = dir->AddDir(0, 0, 0, "side" + std::to_string(side));
            for (int i = 0; i < 20; ++i)
                AddHeldFile(other, "s" + std::to_string(i), "", std::string(static_cast<size_t>(i * 31), 's'));
        }
        dir = dir->AddDir(0, 0, 0, "level" + std::to_string(level));
    }
    FinishTree(rez);
}

// Forty levels with a few members on each: the folders on the way down to
// the deepest are held while its members are written.
void FillDeep(CREZ& rez)
{
    StartTree(rez);
    CREZDir* dir = rez.root.get();
    for (int level = 0; level < 40; ++level) {
        for (int i = 0; i < 6; ++i)
            AddHeldFile(dir, "f" + std::to_string(i), "", std::string(static_cast<size_t>(i * 150), static_cast<char>('a' + level % 26)));
        dir = dir->AddDir(0, 0, 0, "d" + std::to_string(level));
    }
    FinishTree(rez);
}

// The limits tried above the lowest at which one thread succeeds: each of
// the first few, where workers start to fit one by one, then a few more up
// to where every worker and many folders do.
std::vector<rlim_t> LimitsFrom(rlim_t lowest)
{
    std::vector<rlim_t> limits;
    for (rlim_t above = 0; above < 12; ++above)
        limits.push_back(lowest + above);
    for (rlim_t above = 20; above <= 80; above += 10)
        limits.push_back(lowest + above);
    return limits;
}

std::string Start(const std::string& text) { return text.substr(0, 600); }

// write(limit, workers): a write in a child under that limit; written(limit,
// workers): what it wrote. Finds the lowest limit at which one worker
// succeeds; there and above, 2 and 8 workers succeed with the same output
// and write the same.
void ExpectAnyWorkersWhereOneSucceeds(const std::function<LimitedRun(rlim_t, const std::string&)>& write,
                                      const std::function<std::string(rlim_t, const std::string&)>& written)
{
    rlim_t lowest = 4;
    for (; lowest < 64 && !write(lowest, "1").succeeded; ++lowest) {
    }
    ASSERT_LT(lowest, 64u) << "one worker never succeeded";
    const std::string expected = written(lowest, "1");
    for (const rlim_t limit : LimitsFrom(lowest)) {
        const LimitedRun alone = write(limit, "1");
        ASSERT_TRUE(alone.succeeded) << limit;
        for (const char* workers : {"2", "8"}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", workers " + workers);
            const LimitedRun run = write(limit, workers);
            ASSERT_TRUE(run.ran);
            EXPECT_TRUE(run.succeeded) << Start(run.output);
            EXPECT_EQ(Start(run.output), Start(alone.output));
            EXPECT_TRUE(run.output == alone.output);
            EXPECT_TRUE(written(limit, workers) == expected);
        }
        if (::testing::Test::HasFailure())
            return;  // the lowest limit that fails tells enough
    }
}

}  // namespace

TEST(DescriptorLimit, AnExtractionSucceedsWithAnyWorkersWhereOneWorkerDoes)
{
    const struct {
        const char* what;
        void (*fill)(CREZ&);
    } trees[] = {{"three levels", FillLevels}, {"forty levels", FillDeep}};
    for (const auto& tree : trees) {
        SCOPED_TRACE(tree.what);
        ScratchDir dir;
        CREZ rez;
        tree.fill(rez);
        ASSERT_TRUE(SavedAndLoaded(rez, dir.Path("x.rez")));
        const auto target = [&](rlim_t limit, const std::string& workers) {
            return dir.Path("out-" + std::to_string(limit) + "-" + workers + S);
        };
        ExpectAnyWorkersWhereOneSucceeds(
            [&](rlim_t limit, const std::string& workers) {
                LimitedRun run = UnderDescriptorLimit(limit, workers, dir.Path("stdout"),
                                                      [&] { return rez.SaveDirectory(target(limit, workers)); });
                run.output = Replaced(run.output, target(limit, workers), "OUT" + S);
                return run;
            },
            [&](rlim_t limit, const std::string& workers) { return Tree(target(limit, workers)); });
    }
}

TEST(DescriptorLimit, ASaveSucceedsWithAnyWorkersWhereOneWorkerDoes)
{
    ScratchDir dir;
    for (int i = 0; i < 300; ++i)
        WriteFileBytes(dir.Path("src" + S + "d" + std::to_string(i % 5) + S + "f" + std::to_string(i)),
                       std::string(static_cast<size_t>(i % 40 == 0 ? 70000 + i : i * 37 % 3000), static_cast<char>(i)));
    CREZ rez;
    ASSERT_TRUE(Quietly([&] { return rez.LoadDirectory(dir.Path("src" + S), true); }));
    const auto archive = [&](rlim_t limit, const std::string& workers) {
        return dir.Path("x-" + std::to_string(limit) + "-" + workers + ".rez");
    };
    ExpectAnyWorkersWhereOneSucceeds(
        [&](rlim_t limit, const std::string& workers) {
            return UnderDescriptorLimit(limit, workers, dir.Path("stdout"),
                                        [&] { return rez.SaveREZ(archive(limit, workers)); });
        },
        [&](rlim_t limit, const std::string& workers) { return ReadFileBytes(archive(limit, workers)); });
}
// A trail deep in a tree holds a folder per level. When no descriptor is
// left for the file or listing asked for, it gives those back and looks the
// entry up by path: the walk goes on where a walk by path would.
TEST(DescriptorLimit, AFolderTrailGivesItsFoldersBackWhenNoDescriptorIsLeft)
{
    ScratchDir dir;
    std::string deep = dir.Path("");
    for (int level = 0; level < 6; ++level)
        deep += "d" + std::to_string(level) + S;
    WriteFileBytes(deep + "f", "bytes");
    WriteFileBytes(deep + "g", "");
    FolderTrail trail;
    trail.Reach(deep);
    // Every number below the limit taken: a new descriptor is one given back.
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    struct rlimit before;
    getrlimit(RLIMIT_NOFILE, &before);
    struct rlimit lowered = {static_cast<rlim_t>(lowestFree), before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int none = dup(0);
    InputFile in;
    const bool opened = trail.OpenUnmeasured(in, "f");
    in.Close();
    KindListing folders, files;
    trail.ListEntries("*", &folders, &files);
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(none, -1) << "the limit left a descriptor free";
    EXPECT_TRUE(opened);
    EXPECT_EQ(files.outcome, ListingOutcome::Listed);
    std::sort(files.names.begin(), files.names.end());
    EXPECT_EQ(files.names, (std::vector<std::string>{"f", "g"}));
}
#endif
