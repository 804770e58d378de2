// Measuring a folder's files on several threads.
#include "FileMeasurer.h"

#include <algorithm>
#include <utility>
#include <system_error>

#include "platform/Workers.h"

namespace {

// Names per piece a thread takes at a time, and the fewest names worth
// waking threads for: below that, handing out costs more than it saves.
constexpr size_t kPieceNames = 64;
constexpr size_t kSpreadFrom = 2 * kPieceNames;

}  // namespace

FileMeasurer::FileMeasurer(unsigned helpers) : helpers_(helpers) {}

FileMeasurer::~FileMeasurer()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

const std::vector<FileMeasurer::Measured>& FileMeasurer::Measure(const std::vector<std::string>& names,
                                                                 const MeasureOne& measureOne)
{
    measured_.assign(names.size(), Measured());
    if (names.size() < kSpreadFrom || helpers_ == 0) {
        for (size_t i = 0; i < names.size(); ++i)
            measured_[i].readable = measureOne(names[i], &measured_[i].stamp);
        return measured_;
    }
    while (threads_.size() < helpers_) {
        try {
            threads_.emplace_back(&FileMeasurer::HelperLoop, this);
        } catch (const std::system_error&) {
            helpers_ = static_cast<unsigned>(threads_.size());  // those made so far help
            break;
        }
    }
    std::unique_lock<std::mutex> hold(lock_);
    measureOne_ = &measureOne;
    names_ = &names;
    nextPiece_ = piecesDone_ = 0;
    pieces_ = (names.size() + kPieceNames - 1) / kPieceNames;
    ++folder_;
    wake_.notify_all();
    TakePieces(hold);
    done_.wait(hold, [this] { return piecesDone_ == pieces_; });
    names_ = nullptr;  // no helper takes a piece from here on
    if (thrown_)
        std::rethrow_exception(std::exchange(thrown_, nullptr));
    return measured_;
}

void FileMeasurer::TakePieces(std::unique_lock<std::mutex>& hold)
{
    while (names_ && nextPiece_ < pieces_) {
        const size_t piece = nextPiece_++;
        const MeasureOne& measureOne = *measureOne_;
        const std::vector<std::string>& names = *names_;
        hold.unlock();
        std::exception_ptr thrown;
        try {
            const size_t end = std::min(names.size(), (piece + 1) * kPieceNames);
            for (size_t i = piece * kPieceNames; i < end; ++i)
                measured_[i].readable = measureOne(names[i], &measured_[i].stamp);
        } catch (...) {
            thrown = std::current_exception();
        }
        hold.lock();
        if (thrown && !thrown_)
            thrown_ = thrown;
        if (++piecesDone_ == pieces_)
            done_.notify_one();
    }
}

void FileMeasurer::HelperLoop()
{
    LeaveEndingSignalsToMainThread();
    std::unique_lock<std::mutex> hold(lock_);
    unsigned long seen = 0;
    for (;;) {
        wake_.wait(hold, [&] { return ending_ || folder_ != seen; });
        if (ending_)
            return;
        seen = folder_;
        TakePieces(hold);
    }
}
