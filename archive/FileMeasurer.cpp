// Measuring a folder's files on several threads.
#include "FileMeasurer.h"

#include <algorithm>
#include <system_error>

#include "platform/FolderTrail.h"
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

const std::vector<FileMeasurer::Measured>& FileMeasurer::Measure(const FolderTrail& trail,
                                                                 const std::vector<std::string>& names)
{
    measured_.assign(names.size(), Measured());
    if (names.size() < kSpreadFrom || helpers_ == 0) {
        for (size_t i = 0; i < names.size(); ++i)
            measured_[i].readable = trail.MeasureReadableFile(names[i], &measured_[i].stamp);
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
    trail_ = &trail;
    names_ = &names;
    nextPiece_ = piecesDone_ = 0;
    pieces_ = (names.size() + kPieceNames - 1) / kPieceNames;
    ++folder_;
    wake_.notify_all();
    TakePieces(hold);
    done_.wait(hold, [this] { return piecesDone_ == pieces_; });
    names_ = nullptr;  // no helper takes a piece from here on
    return measured_;
}

void FileMeasurer::TakePieces(std::unique_lock<std::mutex>& hold)
{
    while (names_ && nextPiece_ < pieces_) {
        const size_t piece = nextPiece_++;
        const FolderTrail& trail = *trail_;
        const std::vector<std::string>& names = *names_;
        hold.unlock();
        const size_t end = std::min(names.size(), (piece + 1) * kPieceNames);
        for (size_t i = piece * kPieceNames; i < end; ++i)
            measured_[i].readable = trail.MeasureReadableFile(names[i], &measured_[i].stamp);
        hold.lock();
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
