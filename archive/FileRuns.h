// Runs of small files taken in one go: read from the archive in one call,
// or read ahead into one buffer by a worker. A run's files lie in one
// folder, hold no more bytes than its buffer, and are few enough that the
// workers share a folder of many evenly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CREZ.h"
#include "OrderedWork.h"
#include "platform/Files.h"

constexpr size_t kMaxRunFiles = 256;

// A member small enough to come from the archive in a run.
inline bool SmallArchiveMember(const CREZFile& file)
{
    return file.data.from == FileContents::From::Archive && file.length < kSmallFileBelow;
}

// Whether `next` lies right after `file` in the archive, as a writer lays
// out the files of one folder.
inline bool FollowsInArchive(const CREZFile& file, const CREZFile& next)
{
    return next.data.at == file.data.at + file.length;
}

// Plans runs over items numbered from 0, in order; which items may share a
// run is the caller's to say, the limits every run keeps are here.
class RunPlanner {
public:
    explicit RunPlanner(size_t bufferSize) : bufferSize_(bufferSize) {}

    // No item was added since the last run ended.
    bool Empty() const { return run_.end == run_.begin; }
    // Whether one more file of `length` bytes keeps the run under way within
    // its buffer and its count of files.
    bool Takes(uint64_t length) const
    {
        return run_.end - run_.begin < kMaxRunFiles && bytes_ + length <= bufferSize_;
    }
    // The next item joins the run under way, with `length` bytes.
    void Add(uint64_t length)
    {
        ++run_.end;
        bytes_ += length;
    }
    // Ends the run under way and returns it (empty when nothing was added);
    // the next run starts after it.
    OrderedWork::Run End()
    {
        const OrderedWork::Run ended = run_;
        run_ = OrderedWork::Run();
        run_.begin = run_.end = ended.end;
        bytes_ = 0;
        return ended;
    }

private:
    size_t bufferSize_;
    OrderedWork::Run run_;
    uint64_t bytes_ = 0;
};
