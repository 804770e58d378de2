// Measuring a folder's files on several threads.
#include "FileMeasurer.h"

#include <algorithm>
#include <new>

namespace {

// Names per run a worker takes at a time, and the fewest names worth
// waking workers for: below that, handing out costs more than it saves.
constexpr size_t kRunNames = 64;
constexpr size_t kSpreadFrom = 2 * kRunNames;

}  // namespace

FileMeasurer::FileMeasurer(unsigned threads)
    : threads_(threads),
      work_(threads, 1, [this](OrderedWork::Worker& worker, const OrderedWork::Run& run) { MeasureRun(worker, run); })
{
}

const std::vector<FileMeasurer::Measured>& FileMeasurer::Measure(const std::vector<std::string>& names,
                                                                 const MeasureOne& measureOne)
{
    measured_.assign(names.size(), Measured());
    if (threads_ == 0 || names.size() < kSpreadFrom) {
        for (size_t i = 0; i < names.size(); ++i)
            measured_[i].readable = measureOne(names[i], &measured_[i].stamp);
        return measured_;
    }
    names_ = &names;
    measureOne_ = &measureOne;
    // The workers take runs of the first names; the caller measures the
    // last ones meanwhile, a share as large as a worker's.
    const size_t shared = names.size() - names.size() / (threads_ + 1);
    first_ = added_;
    added_ += shared;
    for (size_t begin = first_; begin < added_; begin += kRunNames) {
        OrderedWork::Run run;
        run.begin = begin;
        run.end = std::min(added_, begin + kRunNames);
        work_.Add(run);
    }
    bool outOfMemory = false;
    try {
        for (size_t i = shared; i < names.size(); ++i)
            measured_[i].readable = measureOne(names[i], &measured_[i].stamp);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    // Every run waited for, the names in use until the last is done.
    for (size_t begin = first_; begin < added_; begin += kRunNames) {
        try {
            work_.Wait(std::min(added_, begin + kRunNames) - 1);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    }
    if (outOfMemory)
        throw std::bad_alloc();
    return measured_;
}

void FileMeasurer::MeasureRun(OrderedWork::Worker& worker, const OrderedWork::Run& run)
{
    for (size_t item = run.begin; item < run.end; ++item) {
        Measured& measured = measured_[item - first_];
        measured.readable = (*measureOne_)((*names_)[item - first_], &measured.stamp);
        worker.Done(item);
    }
}
