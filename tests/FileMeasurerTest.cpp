// A folder's files measured on several threads: each name once, outcomes in
// the names' order, and running out of memory on a worker told on the
// caller's thread once no worker measures any more.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "archive/FileMeasurer.h"

namespace {

std::vector<std::string> Names(size_t count)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(std::to_string(i));
    return names;
}

}  // namespace

TEST(FileMeasurer, EveryNameIsMeasuredOnceAndTheOutcomesComeInOrder)
{
    for (unsigned threads : {0u, 1u, 3u}) {
        FileMeasurer measurer(threads);
        // Folders too small to spread and large ones, one after another.
        for (size_t count : {0u, 5u, 1000u, 127u, 128u, 3001u}) {
            const std::vector<std::string> names = Names(count);
            std::vector<std::atomic<int>> calls(count);
            const auto& measured = measurer.Measure(names, [&](const std::string& name, FileStamp* stamp) {
                const size_t i = std::stoul(name);
                ++calls[i];
                stamp->size = i * 3;
                return i % 7 != 0;  // every seventh unreadable
            });
            ASSERT_EQ(measured.size(), count);
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(calls[i].load(), 1) << i << " of " << count << ", threads " << threads;
                EXPECT_EQ(measured[i].stamp.size, i * 3) << i;
                EXPECT_EQ(measured[i].readable, i % 7 != 0) << i;
            }
        }
    }
}

TEST(FileMeasurer, RunningOutOfMemoryOnAWorkerIsThrownOnTheCallerOnceEveryRunIsDone)
{
    FileMeasurer measurer(3);
    const std::vector<std::string> names = Names(2000);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> workerThrew{false};
    std::atomic<size_t> measuredAfter{0};
    EXPECT_THROW(measurer.Measure(names,
                                  [&](const std::string& name, FileStamp*) {
                                      if (name == "1000") {
                                          workerThrew = std::this_thread::get_id() != caller;
                                          throw std::bad_alloc();
                                      }
                                      if (std::stoul(name) > 1000)
                                          ++measuredAfter;
                                      return true;
                                  }),
                 std::bad_alloc);
    EXPECT_TRUE(workerThrew.load()) << "measured on the caller";
    // The runs after the one that failed were done before the throw.
    EXPECT_EQ(measuredAfter.load(), 2000u - 1000u - 1u - (1023u - 1000u));
    // Still usable: the next folder is measured whole.
    const auto& measured = measurer.Measure(names, [](const std::string&, FileStamp*) { return true; });
    EXPECT_EQ(measured.size(), names.size());
}

// The caller measures the folder's last names itself: running out of memory
// there is thrown too, once the workers' runs are all done.
TEST(FileMeasurer, RunningOutOfMemoryOnTheCallersOwnShareWaitsForTheWorkers)
{
    FileMeasurer measurer(3);
    const std::vector<std::string> names = Names(2000);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> callerThrew{false};
    std::atomic<size_t> measuredByWorkers{0};
    EXPECT_THROW(measurer.Measure(names,
                                  [&](const std::string& name, FileStamp*) {
                                      if (name == "1999") {
                                          callerThrew = std::this_thread::get_id() == caller;
                                          throw std::bad_alloc();
                                      }
                                      if (std::this_thread::get_id() != caller)
                                          ++measuredByWorkers;
                                      return true;
                                  }),
                 std::bad_alloc);
    EXPECT_TRUE(callerThrew.load()) << "the last name measured on a worker";
    // A quarter of the names is the caller's; every run of the rest was done.
    EXPECT_EQ(measuredByWorkers.load(), 1500u);
}
