// SIGINT, SIGTERM and SIGHUP remove the save's temporary file, then end the
// run by their default action; SIGPIPE is ignored.
#include "platform/Signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <memory>
#include <unistd.h>

#include "PathAt.h"
#include "platform/Seams.h"
#include "platform/SystemHandles.h"

namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The file to remove: its folder, open, and its name there, so that the
// handler's one call works for a path of any length.
struct Pending {
    int folder = AT_FDCWD;  // or a descriptor of the record's own
    std::unique_ptr<char[]> name;

    Pending() = default;
    ~Pending()
    {
        if (folder != AT_FDCWD)
            close(folder);
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
};

Pending* MakePending(const std::string& path)
{
    std::unique_ptr<Pending> pending(new Pending);
    PathAt at(path);
    if (at.ok() && at.dir() != AT_FDCWD)
        pending->folder = fcntl(at.dir(), F_DUPFD_CLOEXEC, 0);
    // Looked up whole when its folder could not be had.
    const bool inFolder = at.ok() && (at.dir() == AT_FDCWD || pending->folder >= 0);
    if (!inFolder)
        pending->folder = AT_FDCWD;
    const std::string name = inFolder ? at.name() : path;
    pending->name.reset(new char[name.size() + 1]);
    memcpy(pending->name.get(), name.c_str(), name.size() + 1);
    return pending.release();
}

// The handler may interrupt any line of the program, so each record is one
// it takes with one lock-free exchange: it never sees half an update, and a
// record it took is never freed under it (the owner finds the slot empty).
std::atomic<Pending*> pendingFiles[kSignalSlots];
std::atomic<bool> endingCame{false};
// A thread is making the file of its slot: a worker's the handler waits
// for; the main thread's it cannot (it interrupted that thread), so it puts
// the signal off to the end of the window, where it is raised again. No
// call per member holds and releases signals.
std::atomic<bool> slotWindowOpen[kSignalSlots];
std::atomic<int> putOffSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free store");
static_assert(std::atomic<Pending*>::is_always_lock_free, "the handler needs a lock-free load");

int heldDepth = 0;
sigset_t maskBeforeHeld;

sigset_t EndingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int number : kEndingSignals)
        sigaddset(&set, number);
    return set;
}

void HoldSignals()
{
    if (heldDepth++ == 0) {
        const sigset_t ending = EndingSignals();
        sigprocmask(SIG_BLOCK, &ending, &maskBeforeHeld);
    }
}

void ReleaseSignals()
{
    // A signal that came meanwhile is delivered here, with the path in place.
    if (--heldDepth == 0)
        sigprocmask(SIG_SETMASK, &maskBeforeHeld, nullptr);
}

// Only async-signal-safe calls here.
extern "C" void OnEndingSignal(int number)
{
#if defined(__i386__) || defined(__x86_64__)
    // The kernel clears the direction flag for a handler, but qemu's user
    // mode (7.2, where 32-bit builds are tested) leaves it as the code it
    // interrupted had it: set inside a backward copy. Every string
    // instruction here and in the C library would then run backwards, a
    // memset over the stack below its buffer.
    __asm__ volatile("cld" ::: "memory");
#endif
    // The line interrupted may be about to read errno: it gets it back as it
    // was, should the run go on until the signal raised again ends it.
    const int savedErrno = errno;
    endingCame.store(true);  // before the wait: see SlotFileWindow
    if (slotWindowOpen[0].load()) {
        putOffSignal.store(number);
        // Looked at again: a window that closed meanwhile may not have seen
        // the signal put off, and the handler goes on here itself.
        if (slotWindowOpen[0].load()) {
            errno = savedErrno;
            return;
        }
    }
    // A worker making its file ends in a moment (no open that can block),
    // and finds the flag set before any later one.
    for (unsigned slot = 1; slot < kSignalSlots; ++slot)
        while (slotWindowOpen[slot].load())
            sched_yield();
    // Taken, not freed: the run ends in a moment.
    for (std::atomic<Pending*>& slot : pendingFiles)
        if (const Pending* pending = slot.exchange(nullptr))
            unlinkat(pending->folder, pending->name.get(), 0);
    if (seams::afterSignalRemovals)
        seams::afterSignalRemovals();
    // The signal is blocked while its handler runs: raised again with its
    // default action, it ends the run as soon as the handler returns, and the
    // parent sees the process ended by that signal.
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    raise(number);
    errno = savedErrno;
}

}  // namespace

void InstallSignalHandlers()
{
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnEndingSignal;
    action.sa_mask = EndingSignals();  // one removal at a time
    for (int number : kEndingSignals) {
        struct sigaction before;
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(number, &action, nullptr);
    }
}

void RemoveFileOnSignal(const std::string& path) { delete pendingFiles[0].exchange(MakePending(path)); }

bool RemoveFileOnSignal(const OpenFolder& folder, const std::string& name, unsigned slot)
{
    std::unique_ptr<Pending> pending(new Pending);
    pending->folder = fcntl(folder.handle().fd, F_DUPFD_CLOEXEC, 0);
    if (pending->folder < 0) {
        pending->folder = AT_FDCWD;
        DontRemoveFileOnSignal(slot);  // nothing it could be found by
        return false;
    }
    pending->name.reset(new char[name.size() + 1]);
    memcpy(pending->name.get(), name.c_str(), name.size() + 1);
    delete pendingFiles[slot].exchange(pending.release());
    return true;
}

void DontRemoveFileOnSignal(unsigned slot) { delete pendingFiles[slot].exchange(nullptr); }

bool EndingSignalCame() { return endingCame.load(); }

void WaitForTheEnd()
{
    if (seams::beforeWaitingForTheEnd)
        seams::beforeWaitingForTheEnd();
    for (;;)
        pause();
}

SlotFileWindow::SlotFileWindow(unsigned slot) : slot_(slot)
{
    slotWindowOpen[slot_].store(true);
    allowed_ = !endingCame.load();
}

SlotFileWindow::~SlotFileWindow()
{
    slotWindowOpen[slot_].store(false);
    if (slot_ == 0)
        if (const int number = putOffSignal.exchange(0))
            raise(number);  // the handler ends the run, with the window closed
}

SignalsHeld::SignalsHeld() { HoldSignals(); }

SignalsHeld::~SignalsHeld() { ReleaseSignals(); }
