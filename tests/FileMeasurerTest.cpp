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

// Running out of memory while a name is measured, on a worker or in the
// caller's own share (the folder's last quarter), is thrown on the caller's
// thread once every other run is done; the measurer stays usable.
TEST(FileMeasurer, RunningOutOfMemoryIsThrownOnTheCallerOnceEveryOtherRunIsDone)
{
    const struct {
        const char* failing;
        bool onCaller;
        size_t measured;  // every name but the failing one and the rest of its run
    } cases[] = {
        {"1000", false, 2000 - (1023 - 1000 + 1)},  // a worker's run, 896 to 1023
        {"1999", true, 1999},                        // the caller's last name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        FileMeasurer measurer(3);
        const std::vector<std::string> names = Names(2000);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> threwOnCaller{!c.onCaller};
        std::atomic<size_t> measured{0};
        EXPECT_THROW(measurer.Measure(names,
                                      [&](const std::string& name, FileStamp*) {
                                          if (name == c.failing) {
                                              threwOnCaller = std::this_thread::get_id() == caller;
                                              throw std::bad_alloc();
                                          }
                                          ++measured;
                                          return true;
                                      }),
                     std::bad_alloc);
        EXPECT_EQ(threwOnCaller.load(), c.onCaller);
        EXPECT_EQ(measured.load(), c.measured);
        const auto& again = measurer.Measure(names, [](const std::string&, FileStamp*) { return true; });
        EXPECT_EQ(again.size(), names.size());
    }
}
