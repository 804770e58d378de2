// A folder's files measured on several threads: each name once, outcomes in
// the names' order, and a throw on a helper thrown on the caller's thread.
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
    for (unsigned helpers : {0u, 1u, 3u}) {
        FileMeasurer measurer(helpers);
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
                EXPECT_EQ(calls[i].load(), 1) << i << " of " << count << ", helpers " << helpers;
                EXPECT_EQ(measured[i].stamp.size, i * 3) << i;
                EXPECT_EQ(measured[i].readable, i % 7 != 0) << i;
            }
        }
    }
}

TEST(FileMeasurer, AThrowOnAHelperIsThrownOnTheCaller)
{
    FileMeasurer measurer(3);
    const std::vector<std::string> names = Names(2000);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> helperThrew{false};
    // The caller's first piece waits for a helper's throw, so that a helper
    // takes a piece however the threads are scheduled.
    EXPECT_THROW(measurer.Measure(names,
                                  [&](const std::string&, FileStamp*) {
                                      if (std::this_thread::get_id() == caller) {
                                          while (!helperThrew.load())
                                              std::this_thread::yield();
                                      } else if (!helperThrew.exchange(true)) {
                                          throw std::bad_alloc();
                                      }
                                      return true;
                                  }),
                 std::bad_alloc);
    // Still usable: the next folder is measured whole.
    const auto& measured = measurer.Measure(names, [](const std::string&, FileStamp*) { return true; });
    EXPECT_EQ(measured.size(), names.size());
}
