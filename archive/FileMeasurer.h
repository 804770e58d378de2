// The look at each listed file that a folder import makes (its size, time
// and identity, and whether it may be read), spread over worker threads in
// folders that hold many files: on a tree of small files those calls are
// most of the import's time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "OrderedWork.h"
#include "platform/Files.h"

class FileMeasurer {
public:
    struct Measured {
        FileStamp stamp;
        bool readable = false;  // a regular file that may be read
    };
    // Measures one name; true for a regular file that may be read. Called
    // on several threads at once.
    using MeasureOne = std::function<bool(const std::string& name, FileStamp* stamp)>;

    // threads: the workers that measure a large folder beside the caller,
    // which takes a share of its own; 0: the caller measures every folder
    // itself.
    explicit FileMeasurer(unsigned threads);

    // Measures every name once; returns the outcomes in the order of the
    // names. Nothing is printed: the caller tells failures in the listing's
    // order. Throws std::bad_alloc when measuring ran out of memory, once
    // no worker measures these names any more.
    const std::vector<Measured>& Measure(const std::vector<std::string>& names, const MeasureOne& measureOne);

private:
    void MeasureRun(OrderedWork::Worker& worker, const OrderedWork::Run& run);

    const unsigned threads_;
    // The folder being measured: its names are the work's items from first_.
    const std::vector<std::string>* names_ = nullptr;
    const MeasureOne* measureOne_ = nullptr;
    size_t first_ = 0;
    size_t added_ = 0;  // items added to the work so far
    std::vector<Measured> measured_;
    OrderedWork work_;  // last: its threads end first
};
