// Work spread over threads and taken back in order: every item once, in
// order, within the buffer slots; stopping; running out of memory; and the
// rule that picks the number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

#include "archive/FileRuns.h"
#include "archive/OrderedWork.h"
#include "platform/Workers.h"

namespace {

using WorkRun = OrderedWork::Run;
using Worker = OrderedWork::Worker;

// Runs of 1 to 7 items, every third one buffered, covering n items.
std::vector<WorkRun> MixedRuns(size_t n)
{
    // A run's length is `1 + (i*5)%7`, which cycles through 1, 6, 4, 2, 7, 5, 3. For example, i =
    // 1 gives 5, so the run is six items long. The `std::min` clips the last run to n. Runs with i
    // a multiple of 3 are buffered.
    std::vector<WorkRun> runs;
    for (size_t begin = 0, i = 0; begin < n; ++i) {
        WorkRun run;
        run.begin = begin;
        run.end = std::min(n, begin + 1 + i * 5 % 7);
        run.buffered = i % 3 == 0;
        runs.push_back(run);
        begin = run.end;
    }
    return runs;
}

// Runs of one item each.
std::vector<WorkRun> SingleRuns(size_t n, bool buffered)
{
    // Run i holds only item i. Every run has the same buffered flag.
    std::vector<WorkRun> runs(n);
    for (size_t i = 0; i < n; ++i)
        runs[i] = WorkRun{i, i + 1, buffered};
    return runs;
}

// `Finish` follows the last `Add`, so the work knows that no more runs will come.
void AddAll(OrderedWork& work, const std::vector<WorkRun>& runs)
{
    for (const WorkRun& run : runs)
        work.Add(run);
    work.Finish();
}

// A count of 0 runs the work with no threads of its own.
const unsigned kThreadCounts[] = {0, 1, 2, 4, 8};

}  // namespace

// Beyond doing every item once, in order, a buffered run must get a slot below `kSlots`. No other
// buffered run may hold that slot until the main side has taken back the run's last item.
TEST(OrderedWork, EveryItemIsDoneOnceAndTakenBackInOrderWithinTheSlots)
{
    constexpr size_t kItems = 5000;
    constexpr unsigned kSlots = 3;
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        const std::vector<WorkRun> runs = MixedRuns(kItems);
        std::vector<size_t> results(kItems, 0);
        std::vector<std::atomic<int>> times(kItems);
        // Indexed by a run's first item, so the release below can find the slot again.
        std::vector<unsigned> slotAt(kItems);  // by a run's first item
        std::vector<std::atomic<bool>> slotBusy(kSlots);
        std::atomic<bool> slotClash{false};
        {
            OrderedWork work(threads, kSlots, [&](Worker& worker, const WorkRun& run) {
                if (run.buffered) {
                    slotAt[run.begin] = worker.slot;
                    // `exchange` returns the previous flag. A true result means another run still
                    // holds this slot.
                    if (worker.slot >= kSlots || slotBusy[worker.slot].exchange(true))
                        slotClash = true;
                }
                for (size_t i = run.begin; i < run.end; ++i) {
                    ++times[i];
                    results[i] = i * 7 + 1;
                    worker.Done(i);
                }
            });
            AddAll(work, runs);
            EXPECT_EQ(work.Threads(), threads);
            size_t r = 0;
            for (size_t i = 0; i < kItems; ++i) {
                // `Wait(i)` returns only once item i is done, so its result can be read here
                // without a race.
                ASSERT_TRUE(work.Wait(i));
                ASSERT_EQ(results[i], i * 7 + 1);
                if (i + 1 == runs[r].end) {
                    // Done with the run's buffer: the next Wait may hand it on.
                    if (runs[r].buffered)
                        slotBusy[slotAt[runs[r].begin]] = false;
                    ++r;
                }
            }
        }
        // Leaving the block destroys `work`. Only after that are the counts checked, so every item
        // was done exactly once.
        for (size_t i = 0; i < kItems; ++i)
            ASSERT_EQ(times[i], 1) << i;
        EXPECT_FALSE(slotClash);
    }
}

// The work is built for eight threads but reports 0 with fewer than two runs. From two runs up, it
// reports all 8.
TEST(OrderedWork, ThreadsStartOnceThereAreTwoRunsToShare)
{
    auto nothing = [](Worker& worker, const WorkRun& run) {
        for (size_t i = run.begin; i < run.end; ++i)
            worker.Done(i);
    };
    for (size_t runs : {0, 1, 2, 3}) {
        SCOPED_TRACE(runs);
        OrderedWork work(8, 1, nothing);
        AddAll(work, SingleRuns(runs, false));
        EXPECT_EQ(work.Threads(), runs < 2 ? 0u : 8u);
        for (size_t i = 0; i < runs; ++i)
            EXPECT_TRUE(work.Wait(i));
    }
}

TEST(OrderedWork, RunsAddedWhileOthersAreTakenBack)
{
    // As an extraction adds the members of each folder it has made.
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        constexpr size_t kItems = 3000;
        const std::vector<WorkRun> runs = MixedRuns(kItems);
        std::vector<size_t> results(kItems, 0);
        OrderedWork work(threads, 2, [&](Worker& worker, const WorkRun& run) {
            for (size_t i = run.begin; i < run.end; ++i) {
                results[i] = i + 5;
                worker.Done(i);
            }
        });
        size_t added = 0;
        for (size_t i = 0; i < kItems; ++i) {
            // Runs are at most seven items long, so the run holding item i begins at or before i.
            // Adding runs up to i + 40 ensures that run is added before `Wait(i)`.
            while (added < runs.size() && runs[added].begin <= i + 40)
                work.Add(runs[added++]);
            ASSERT_TRUE(work.Wait(i));
            ASSERT_EQ(results[i], i + 5);
        }
        work.Finish();
    }
}

// Run r has group 0 when r is a multiple of 3. Otherwise its group is `1 + r/50`, giving groups 1
// to 8. For example, r = 101 is in group 3. The test counts only nonzero groups.
TEST(OrderedWork, RunsOfOneGroupAreNeverUnderWayTogether)
{
    constexpr size_t kRuns = 400;
    std::vector<WorkRun> runs = SingleRuns(kRuns, false);
    for (size_t r = 0; r < kRuns; ++r)
        runs[r].group = r % 3 == 0 ? 0 : 1 + r / 50;  // long stretches of one group
    std::vector<std::atomic<int>> under(10);
    std::atomic<bool> together{false};
    OrderedWork work(4, 1, [&](Worker& worker, const WorkRun& run) {
        // A count above one means two runs of one group were in hand at once. The `yield` holds a
        // run longer so that an overlap would show.
        if (run.group != 0 && ++under[run.group] > 1)
            together = true;
        std::this_thread::yield();
        if (run.group != 0)
            --under[run.group];
        worker.Done(run.begin);
    });
    AddAll(work, runs);
    for (size_t i = 0; i < kRuns; ++i)
        ASSERT_TRUE(work.Wait(i));
    EXPECT_FALSE(together);
}

// With no threads, run 2 is done only after item 1 has been taken back, as the expected events
// show.
TEST(OrderedWork, WithoutThreadsEachRunIsDoneWhenItsFirstItemIsAwaited)
{
    // Today's single-threaded order: a run is done only once the items
    // before it have been dealt with.
    std::vector<std::string> events;
    OrderedWork work(0, 1, [&](Worker& worker, const WorkRun& run) {
        for (size_t i = run.begin; i < run.end; ++i) {
            events.push_back("do " + std::to_string(i));
            worker.Done(i);
        }
    });
    AddAll(work, {WorkRun{0, 2, false}, WorkRun{2, 3, true}});
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(work.Wait(i));
        events.push_back("take " + std::to_string(i));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"do 0", "do 1", "take 0", "take 1", "do 2", "take 2"}));
}

// Leaving the inner block destroys `work` after only items 0 and 1 have been awaited, with runs
// for items 2 to 199 still added.
TEST(OrderedWork, GoingStartsNoFurtherRun)
{
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        constexpr size_t kItems = 200;
        std::vector<std::atomic<bool>> done(kItems);
        {
            OrderedWork work(threads, 2, [&](Worker& worker, const WorkRun& run) {
                done[run.begin] = true;
                worker.Done(run.begin);
            });
            AddAll(work, SingleRuns(kItems, true));
            ASSERT_TRUE(work.Wait(0));
            ASSERT_TRUE(work.Wait(1));
        }
        // Two slots: item 1 still in hand, item 0 given back, so item 2 at
        // most has been started since.
        for (size_t i = 3; i < kItems; ++i)
            EXPECT_FALSE(done[i]) << i;
    }
}

// The worker throws at item 40. Items 0 to 39 are still handed back, and `Wait(40)` rethrows the
// `bad_alloc` to the caller, with threads or without.
TEST(OrderedWork, RunningOutOfMemoryIsToldAtTheItemNotDone)
{
    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        OrderedWork work(threads, 2, [&](Worker& worker, const WorkRun& run) {
            for (size_t i = run.begin; i < run.end; ++i) {
                if (i == 40)
                    throw std::bad_alloc();
                worker.Done(i);
            }
        });
        AddAll(work, MixedRuns(100));
        for (size_t i = 0; i < 40; ++i)
            ASSERT_TRUE(work.Wait(i));
        EXPECT_THROW(work.Wait(40), std::bad_alloc);
    }
}

#ifndef _WIN32
// Every worker has SIGINT, SIGTERM and SIGHUP blocked, so all eight runs count. The calling thread
// must still have SIGTERM unblocked.
TEST(OrderedWork, WorkersLeaveTheEndingSignalsToTheMainThread)
{
    std::atomic<int> blocked{0};
    OrderedWork work(4, 1, [&](Worker& worker, const WorkRun& run) {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        if (sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) && sigismember(&mask, SIGHUP))
            ++blocked;
        worker.Done(run.begin);
    });
    AddAll(work, SingleRuns(8, false));
    for (size_t i = 0; i < 8; ++i)
        ASSERT_TRUE(work.Wait(i));
    EXPECT_EQ(blocked, 8);
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_FALSE(sigismember(&mine, SIGTERM));
}
#endif

// Only plain decimal digits are used. An unset, empty or zero setting means the core count, and a
// core count of 0 means one worker. Any larger number is capped at `kMaxWorkers`, even one too
// long for 64 bits. Any other text falls back to the cores and clears `usable`.
TEST(WorkerCount, CoresCappedOrTheEnvironmentsNumber)
{
    struct Case {
        const char* setting;
        unsigned cores;
        unsigned expected;
        bool usable;
    };
    const Case cases[] = {
        {nullptr, 2, 2, true},        // the cores the process may use
        {nullptr, 0, 1, true},        // not known: one
        {nullptr, 64, kMaxWorkers, true},
        {"", 2, 2, true},             // empty: as if unset
        {"0", 2, 2, true},            // the cores
        {"000", 3, 3, true},
        {"1", 16, 1, true},           // one worker: today's single thread
        {"4", 1, 4, true},            // more than the cores, for tests
        {"04", 2, 4, true},
        {"8", 2, 8, true},
        {"9", 2, kMaxWorkers, true},  // capped, however large
        {"100", 2, kMaxWorkers, true},
        {"99999999999999999999999999", 2, kMaxWorkers, true},
        {"18446744073709551617", 2, kMaxWorkers, true},  // 2^64 + 1: no wrap to 1
        {" 4", 2, 2, false},          // anything else: not used, and told
        {"4 ", 2, 2, false},
        {"+4", 2, 2, false},
        {"-3", 2, 2, false},
        {"3x", 2, 2, false},
        {"abc", 3, 3, false},
        {"4.0", 2, 2, false},
        {"0x4", 2, 2, false},
        {"\t", 2, 2, false},
    };
    for (const Case& c : cases) {
        // `usable` starts as the opposite of the expected answer, so the check passes only if
        // `WorkerCountFrom` writes it.
        bool usable = !c.usable;
        EXPECT_EQ(WorkerCountFrom(c.setting, c.cores, &usable), c.expected)
            << (c.setting ? c.setting : "unset") << " " << c.cores;
        EXPECT_EQ(usable, c.usable) << (c.setting ? c.setting : "unset");
    }
}

// The variable is set to 3 and then restored to what it was, so later tests see the environment
// unchanged.
TEST(WorkerCount, TakesTheEnvironmentsSetting)
{
    const char* before = getenv("REZ_WORKERS");
    const std::string kept = before ? before : "";
#ifdef _WIN32
    _putenv_s("REZ_WORKERS", "3");
    EXPECT_EQ(WorkerCount(), 3u);
    _putenv_s("REZ_WORKERS", kept.c_str());
#else
    setenv("REZ_WORKERS", "3", 1);
    EXPECT_EQ(WorkerCount(), 3u);
    if (before)
        setenv("REZ_WORKERS", kept.c_str(), 1);
    else
        unsetenv("REZ_WORKERS");
#endif
}

// The plan has a buffer of 100 bytes. A file is added while the plan is empty or `Takes` accepts
// it, so the first file always goes in, even one of 101. For example, 40 + 60 fills the buffer
// exactly, and adding 1 more would exceed it, so the run ends at 2.
TEST(RunPlanner, ARunKeepsWithinItsBufferAndItsCountOfFiles)
{
    struct Case {
        const char* what;
        std::vector<uint64_t> lengths;
        size_t inRun;  // how many of them the first run holds
    };
    const Case cases[] = {
        {"the buffer filled to its last byte", {40, 60, 1}, 2},
        {"one byte past it", {40, 61}, 1},
        {"a file as large as the buffer", {100, 1}, 1},
        {"a file larger than the buffer, alone", {101, 1}, 1},
        {"empty files up to the count", std::vector<uint64_t>(kMaxRunFiles + 1, 0), kMaxRunFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunPlanner plan(100);
        EXPECT_TRUE(plan.Empty());
        size_t added = 0;
        while (added < c.lengths.size() && (plan.Empty() || plan.Takes(c.lengths[added])))
            plan.Add(c.lengths[added++]);
        const WorkRun first = plan.End();
        EXPECT_EQ(first.begin, 0u);
        EXPECT_EQ(first.end, c.inRun);
        // The next run starts where it ended, with nothing carried over.
        EXPECT_TRUE(plan.Empty());
        // After `End`, the plan is empty again and accepts a file as large as the whole buffer.
        EXPECT_TRUE(plan.Takes(100));
        // `c.lengths[added]` is the first file left out. Every case leaves at least one file out.
        plan.Add(c.lengths[added]);
        const WorkRun next = plan.End();
        EXPECT_EQ(next.begin, c.inRun);
        EXPECT_EQ(next.end, c.inRun + 1);
    }
}
