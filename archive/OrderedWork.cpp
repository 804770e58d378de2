// Runs handed out in order to worker threads, items taken back in order.
#include "OrderedWork.h"

#include <cassert>
#include <new>
#include <system_error>

#include "platform/Workers.h"

void OrderedWork::Worker::Done(size_t item) { work_->ItemDone(run_, item); }

bool OrderedWork::Worker::Stopping() const
{
    std::lock_guard<std::mutex> hold(work_->lock_);
    return work_->stopping_;
}

OrderedWork::OrderedWork(std::vector<Run> runs, unsigned threads, unsigned slots, Job job)
    : runs_(std::move(runs)), states_(runs_.size()), job_(std::move(job))
{
    for (size_t r = 1; r < runs_.size(); ++r)
        assert(runs_[r].begin == runs_[r - 1].end);  // every item in one run, in order
    for (unsigned s = slots > 0 ? slots : 1; s > 0; --s)
        freeSlots_.push_back(s - 1);
    if (threads > runs_.size())
        threads = static_cast<unsigned>(runs_.size());
    if (threads <= 1)
        return;
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back(&OrderedWork::WorkerLoop, this, i);
        } catch (const std::system_error&) {
            break;  // the threads made so far do the work
        }
    }
}

OrderedWork::~OrderedWork()
{
    Stop();
    for (std::thread& thread : threads_)
        thread.join();
}

void OrderedWork::Stop()
{
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    workerWake_.notify_all();
    itemDone_.notify_all();
}

void OrderedWork::WorkerLoop(unsigned index)
{
    LeaveEndingSignalsToMainThread();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        workerWake_.wait(hold, [this] {
            return stopping_ || nextRun_ == runs_.size() || !runs_[nextRun_].buffered ||
                   !freeSlots_.empty();
        });
        if (stopping_ || nextRun_ == runs_.size())
            return;
        const size_t r = nextRun_++;
        unsigned slot = 0;
        if (runs_[r].buffered) {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        }
        states_[r].started = true;
        states_[r].slot = slot;
        hold.unlock();
        DoRun(r, index, slot);
        hold.lock();
    }
}

void OrderedWork::DoRun(size_t r, unsigned index, unsigned slot)
{
    Worker worker;
    worker.index = index;
    worker.slot = slot;
    worker.work_ = this;
    worker.run_ = r;
    bool failed = false;
    try {
        job_(worker, runs_[r]);
    } catch (const std::bad_alloc&) {
        failed = true;  // told on the waiting thread, at the first item not done
    }
    std::lock_guard<std::mutex> hold(lock_);
    RunState& state = states_[r];
    state.failed = failed;
    state.ended = true;
    itemDone_.notify_all();
}

void OrderedWork::ItemDone(size_t r, size_t item)
{
    std::lock_guard<std::mutex> hold(lock_);
    assert(item == runs_[r].begin + states_[r].done);  // a run's items are done in order
    states_[r].done = item - runs_[r].begin + 1;
    if (awaited_ == item)
        itemDone_.notify_all();
}

void OrderedWork::ReleaseRunsBefore(size_t item)
{
    while (takenBackRun_ < runs_.size() && runs_[takenBackRun_].end <= item) {
        const RunState& state = states_[takenBackRun_];
        if (runs_[takenBackRun_].buffered && state.started) {
            freeSlots_.push_back(state.slot);
            workerWake_.notify_one();
        }
        ++takenBackRun_;
    }
}

bool OrderedWork::Wait(size_t item)
{
    std::unique_lock<std::mutex> hold(lock_);
    ReleaseRunsBefore(item);
    const size_t r = takenBackRun_;
    assert(r < runs_.size() && runs_[r].begin <= item && item < runs_[r].end);
    RunState& state = states_[r];
    const size_t needed = item - runs_[r].begin + 1;
    if (threads_.empty()) {
        // The runs up to this one are done here, in turn; the ones before
        // it have been taken back, so the one slot is free.
        while (!stopping_ && nextRun_ <= r) {
            const size_t next = nextRun_++;
            states_[next].started = true;
            hold.unlock();
            DoRun(next, 0, 0);
            hold.lock();
        }
    } else {
        awaited_ = item;
        itemDone_.wait(hold, [&] {
            return state.done >= needed || state.ended || (stopping_ && !state.started);
        });
        awaited_ = static_cast<size_t>(-1);
    }
    if (state.done >= needed)
        return true;
    if (state.failed)
        throw std::bad_alloc();
    return false;
}
