// Files that a folder import measured, read ahead of a save's one writer by
// worker threads: each reader opens, reads and checks small files, a run at
// a time, into a buffer of a bounded set, and the writer takes them in the
// order it writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CREZ_Copier.h"
#include "FileRuns.h"
#include "OrderedWork.h"

// Small files (FileRuns.h) are read ahead; larger ones are left to the
// writer, which has the system copy them.
class DiskReaders {
public:
    // Plans the runs over the tree's files in the order a save writes them
    // (a directory's files, then its subdirectories in turn) and starts
    // `threads` readers, as many as fit (SaveCosts in platform/Descriptors.h).
    // folder: where the import found the root's files.
    DiskReaders(const CREZDir& root, const std::string& folder, unsigned threads);
    ~DiskReaders();
    DiskReaders(const DiskReaders&) = delete;
    DiskReaders& operator=(const DiskReaders&) = delete;

    // The file written n-th (from 0), once read: its outcome, and its bytes
    // when Copied. False when the file is not one the readers take: the
    // writer copies it itself. Files are taken in order. Throws
    // std::bad_alloc when a reader ran out of memory.
    // The files of one run read ahead lie side by side, in the order
    // written, and stay until a file of a later run is taken: the writer
    // may write the bytes of those it took in a row in one go.
    bool Take(size_t n, CREZ::Copier::Result* result, const uint8_t** bytes);
    // Whether the file written n-th is the last of its run.
    bool EndsRun(size_t n) const { return items_[n].endsRun; }

private:
    struct Item {
        const CREZFile* file = nullptr;
        const uint8_t* bytes = nullptr;
        uint32_t folder = 0;  // in folders_
        CREZ::Copier::Result result = CREZ::Copier::Result::Unreadable;
        bool read = false;  // a file the readers take
        bool endsRun = false;
    };
    void Plan(const CREZDir& dir, const std::string& folder);
    void EndRun();
    void Read(OrderedWork::Worker& worker, const OrderedWork::Run& run);

    std::vector<Item> items_;
    std::vector<std::string> folders_;
    std::vector<std::unique_ptr<uint8_t[]>> slots_;
    // The runs planned, and the one being planned.
    std::vector<OrderedWork::Run> planned_;
    RunPlanner plan_;
    bool buffered_ = false;  // the run being planned has a file read ahead
    std::unique_ptr<OrderedWork> work_;  // last: its threads go first
};
