// The look at each listed file that a folder import makes (its size, time
// and identity, and whether it may be read), spread over worker threads in
// folders that hold many files: on a tree of small files those calls are
// most of the import's time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    // helpers: threads besides the caller's; none measures on the caller's
    // thread alone. They start at the first folder that needs them.
    explicit FileMeasurer(unsigned helpers);
    ~FileMeasurer();
    FileMeasurer(const FileMeasurer&) = delete;
    FileMeasurer& operator=(const FileMeasurer&) = delete;

    // Measures every name once; returns the outcomes in the order of the
    // names. Nothing is printed: the caller tells failures in the listing's
    // order. What measureOne threw on a helper (std::bad_alloc) is thrown
    // here, on the caller's thread.
    const std::vector<Measured>& Measure(const std::vector<std::string>& names, const MeasureOne& measureOne);

private:
    void HelperLoop();
    // Takes pieces of the current folder until none is left.
    void TakePieces(std::unique_lock<std::mutex>& hold);

    unsigned helpers_;
    std::vector<std::thread> threads_;
    std::vector<Measured> measured_;

    std::mutex lock_;
    std::condition_variable wake_;  // helpers: a folder to measure, or the end
    std::condition_variable done_;  // caller: every piece measured
    const MeasureOne* measureOne_ = nullptr;
    const std::vector<std::string>* names_ = nullptr;
    size_t nextPiece_ = 0;
    size_t pieces_ = 0;
    size_t piecesDone_ = 0;
    unsigned long folder_ = 0;  // counts the folders handed out
    bool ending_ = false;
    std::exception_ptr thrown_;  // the first throw of this folder's pieces
};
