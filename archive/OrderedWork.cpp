// Runs handed out in order to worker threads, items taken back in order.
#include "OrderedWork.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <system_error>

#include "platform/Workers.h"

// Passes the run this worker was given in DoRun, so a job names only the item.
void OrderedWork::Worker::Done(size_t item) { work_->ItemDone(run_, item); }

OrderedWork::OrderedWork(unsigned threads, unsigned slots, Job job) : job_(std::move(job)), wanted_(threads)
{
    // Slots 0 to slots-1 are pushed highest first, so the back of freeSlots_ is slot 0 and is
    // handed out first; a count of 0 is taken as 1. With 3 slots the vector holds 2, 1, 0.
    for (unsigned s = slots > 0 ? slots : 1; s > 0; --s)
        freeSlots_.push_back(s - 1);
}

void OrderedWork::Add(const Run& run)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Every item in one run, in order.
    assert(runs_.empty() ? run.begin == 0 : run.begin == runs_.back().end);
    assert(run.begin < run.end);
    runs_.push_back(run);
    states_.emplace_back();
    // Threads start only at the second run; while threads_ is empty, Wait does runs on the calling
    // thread.
    if (runs_.size() == 2)
        StartThreads();
    workerWake_.notify_one();
}

void OrderedWork::Finish()
{
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
    workerWake_.notify_all();
}

void OrderedWork::StartThreads()
{

    for (unsigned i = 0; i < wanted_; ++i) {
        try {
            threads_.emplace_back(&OrderedWork::WorkerLoop, this, i);
        } catch (const std::system_error&) {
            // If no thread could be made at all, threads_ stays empty and Wait does every run
            // itself.
            break;  // the threads made so far do the work
        }
    }
}

OrderedWork::~OrderedWork()
{
    // Stop must come first: workers blocked in the wait see stopping_ and return, and one inside a
    // job ends after its run, so the joins below finish.
    Stop();
    for (std::thread& thread : threads_)
        thread.join();
}

void OrderedWork::Stop()
{
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    workerWake_.notify_all();
}

void OrderedWork::WorkerLoop(unsigned index)
{
    LeaveEndingSignalsToMainThread();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        workerWake_.wait(hold, [this] {
            // Runs are handed out strictly in order, so when the next run's group is busy or it
            // needs a slot and none is free, no worker takes any later run either.
            if (stopping_ || nextRun_ == runs_.size())
                return stopping_ || finished_;
            const Run& next = runs_[nextRun_];
            if (next.group != 0 &&
                std::find(busyGroups_.begin(), busyGroups_.end(), next.group) != busyGroups_.end())
                return false;
            return !next.buffered || !freeSlots_.empty();
        });
        if (stopping_ || nextRun_ == runs_.size())
            return;
        const size_t r = nextRun_++;
        unsigned slot = 0;
        if (runs_[r].buffered) {
            // A buffered run keeps its slot until Wait passes its end in ReleaseRunsBefore, not
            // merely until the job returns.
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        }
        states_[r].started = true;
        states_[r].slot = slot;
        const uintptr_t group = runs_[r].group;
        if (group != 0)
            busyGroups_.push_back(group);
        // The lock is dropped while the job runs so that Add, Wait and other workers can go on.
        hold.unlock();
        DoRun(r, index, slot);
        hold.lock();
        if (group != 0) {
            busyGroups_.erase(std::find(busyGroups_.begin(), busyGroups_.end(), group));
            workerWake_.notify_all();
        }
    }
}

void OrderedWork::DoRun(size_t r, unsigned index, unsigned slot)
{
    Run run;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The run is copied under the lock, since Add may be appending to runs_ at the same time.
        run = runs_[r];
    }
    Worker worker;
    worker.index = index;
    worker.slot = slot;
    worker.work_ = this;
    worker.run_ = r;
    bool failed = false;
    try {
        job_(worker, run);
    } catch (const std::bad_alloc&) {
        failed = true;  // told on the waiting thread, at the first item not done
    }
    std::lock_guard<std::mutex> hold(lock_);
    RunState& state = states_[r];
    state.failed = failed;
    state.ended = true;
    // The only notification of itemDone_ per run, as ItemDone does not wake anyone.
    itemDone_.notify_all();
}

void OrderedWork::ItemDone(size_t r, size_t item)
{
    std::lock_guard<std::mutex> hold(lock_);
    assert(item == runs_[r].begin + states_[r].done);  // a run's items are done in order
    // done counts from the run's first item: in a run [10, 20), item 12 makes it 3.
    states_[r].done = item - runs_[r].begin + 1;
    // The waiting thread is woken once the run ends, not for each item: a
    // wake per small file costs more than writing it.
}

void OrderedWork::ReleaseRunsBefore(size_t item)
{
    // A run is let go only once the waited-for item lies past its end: waiting for item 20
    // releases a run [10, 20).
    while (takenBackRun_ < runs_.size() && runs_[takenBackRun_].end <= item) {
        const RunState& state = states_[takenBackRun_];
        if (runs_[takenBackRun_].buffered && state.started) {
            freeSlots_.push_back(state.slot);
            workerWake_.notify_one();
        }
        ++takenBackRun_;
    }
}

void OrderedWork::WaitForRunsUnderWay()
{
    std::unique_lock<std::mutex> hold(lock_);
    itemDone_.wait(hold, [this] {
        for (size_t r = takenBackRun_; r < nextRun_; ++r)
            if (!states_[r].ended)
                return false;
        return true;
    });
}

bool OrderedWork::Wait(size_t item)
{
    std::unique_lock<std::mutex> hold(lock_);
    ReleaseRunsBefore(item);
    // After the release, takenBackRun_ is the run holding the item.
    const size_t r = takenBackRun_;
    assert(r < runs_.size() && runs_[r].begin <= item && item < runs_[r].end);
    RunState& state = states_[r];
    // For item 12 of a run starting at 10, three items must be done.
    const size_t needed = item - runs_[r].begin + 1;
    if (threads_.empty()) {
        // The runs up to this one are done here, in turn; the ones before
        // it have been taken back, so their slots are free.
        while (nextRun_ <= r) {
            const size_t next = nextRun_++;
            RunState& run = states_[next];
            run.started = true;
            if (runs_[next].buffered) {
                assert(!freeSlots_.empty());
                run.slot = freeSlots_.back();
                freeSlots_.pop_back();
            }
            hold.unlock();
            DoRun(next, 0, run.slot);
            hold.lock();
        }
    } else {
        itemDone_.wait(hold, [&] {
            // state.done alone would not wake the wait, so the run's end is what ends it.
            return state.done >= needed || state.ended;
        });
    }
    // Items done before a failure still count as done.
    if (state.done >= needed)
        return true;
    if (state.failed)
        throw std::bad_alloc();
    return false;
}
