// Work on a sequence of items spread over worker threads and taken back in
// the items' order: workers do runs of items that belong together, and the
// one thread that prints (or writes the archive) waits for each item in
// turn, so that what it does with the results is what a single thread would
// have done, in the same order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class OrderedWork {
public:
    // Items [begin, end), done by one worker in their order. A run that
    // fills a buffer takes one of the slots while it is done and until its
    // items have been taken back; others take none. A run of a group (not
    // 0) waits while another run of its group is under way.
    struct Run {
        size_t begin = 0;
        size_t end = 0;
        bool buffered = false;
        uintptr_t group = 0;
    };

    // What a job is told about where it runs.
    class Worker {
    public:
        unsigned index = 0;  // 0 to Threads() - 1, for memory of the worker's own
        unsigned slot = 0;   // the buffer slot of a buffered run
        // The item, the next of the run, is done; its results must be in
        // place before this call. A thread waiting for it is woken when the
        // run ends.
        void Done(size_t item);

    private:
        friend class OrderedWork;
        OrderedWork* work_ = nullptr;
        size_t run_ = 0;
    };
    using Job = std::function<void(Worker& worker, const Run& run)>;

    // `threads` workers, started once there are two runs to share; with
    // none, or when no thread can be started, Wait() does each run on the
    // calling thread when its turn comes. slots: how many buffered runs may
    // be in hand at once (at least 1).
    OrderedWork(unsigned threads, unsigned slots, Job job);
    ~OrderedWork();  // starts no further run, and waits for the workers
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // The next run: its items follow the last run's.
    void Add(const Run& run);
    // No run will be added: workers end once every run is taken.
    void Finish();
    // Waits until the item, of a run added, is done. Items are waited for
    // in order, and
    // waiting for one tells that every item before it has been dealt with:
    // the slots of the runs before it are given to later runs. Rethrows
    // std::bad_alloc when the job ran out of memory before the item was
    // done. False when the job returned without doing the item.
    bool Wait(size_t item);
    // Waits until every run a worker has started has ended: nothing is done
    // meanwhile but runs started later.
    void WaitForRunsUnderWay();
    // Threads at work, 0 when the calling thread does the runs.
    unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }

private:
    struct RunState {
        size_t done = 0;     // items done, from the run's first
        bool started = false;
        bool ended = false;   // the job has returned
        bool failed = false;  // the job ran out of memory after `done` items
        unsigned slot = 0;
    };

    void StartThreads();
    // No further run is started: the work is going.
    void Stop();
    void WorkerLoop(unsigned index);
    // Does run r on this thread; the lock is not held.
    void DoRun(size_t r, unsigned index, unsigned slot);
    void ItemDone(size_t r, size_t item);
    void ReleaseRunsBefore(size_t item);

    // Deques: workers hold on to their run while more are added.
    std::deque<Run> runs_;
    std::deque<RunState> states_;
    Job job_;
    unsigned wanted_ = 0;

    mutable std::mutex lock_;
    std::condition_variable workerWake_;  // a slot was freed, or the work is going
    std::condition_variable itemDone_;    // a run ended
    std::vector<unsigned> freeSlots_;
    std::vector<uintptr_t> busyGroups_;  // of the runs under way
    size_t nextRun_ = 0;         // the next run to hand out
    size_t takenBackRun_ = 0;    // runs before it have been dealt with
    bool stopping_ = false;
    bool finished_ = false;
    std::vector<std::thread> threads_;
};
