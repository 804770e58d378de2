// SIGINT, SIGTERM and SIGHUP remove the save's temporary file, then end the
// run by their default action; SIGPIPE is ignored.
#include "platform/Signals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may interrupt any line of the program, so the path is a copy
// it reads with one lock-free load: it never sees half an update.
std::atomic<char*> pendingPath{nullptr};
static_assert(std::atomic<char*>::is_always_lock_free, "the handler needs a lock-free load");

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

// Only async-signal-safe calls here.
extern "C" void OnEndingSignal(int number)
{
    if (const char* path = pendingPath.load())
        unlink(path);
    // The signal is blocked while its handler runs: raised again with its
    // default action, it ends the run as soon as the handler returns, and the
    // parent sees the process ended by that signal.
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    raise(number);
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

void RemoveFileOnSignal(const std::string& path)
{
    char* copy = new char[path.size() + 1];
    memcpy(copy, path.c_str(), path.size() + 1);
    delete[] pendingPath.exchange(copy);
}

void DontRemoveFileOnSignal() { delete[] pendingPath.exchange(nullptr); }

SignalsHeld::SignalsHeld()
{
    if (heldDepth++ == 0) {
        const sigset_t ending = EndingSignals();
        sigprocmask(SIG_BLOCK, &ending, &maskBeforeHeld);
    }
}

SignalsHeld::~SignalsHeld()
{
    // A signal that came meanwhile is delivered here, with the path in place.
    if (--heldDepth == 0)
        sigprocmask(SIG_SETMASK, &maskBeforeHeld, nullptr);
}
