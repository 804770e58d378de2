// Ctrl+C, Ctrl+Break and closing the console remove the save's temporary
// file, then end the run.
#include "platform/Signals.h"

#include <atomic>
#include <mutex>
#include <windows.h>

#include "WidePath.h"
#include "platform/Seams.h"
#include "platform/SystemHandles.h"

namespace {

// The control handler runs in a thread of its own, alongside the program:
// the lock keeps it from reading the path while the program changes it.
// Never destroyed, so that a handler running while the process ends finds
// both still in place.
struct Pending {
    std::recursive_mutex lock;
    std::wstring paths[kSignalSlots];  // in their long form, ready for the handler's calls
};

Pending& State()
{
    static Pending* state = new Pending;
    return *state;
}

std::atomic<bool>& EndingCame()
{
    static std::atomic<bool> came{false};
    return came;
}

BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    EndingCame().store(true);  // before the removals: see EndingSignalCame()
    // Taken and never given back: the program cannot make another temporary
    // file in the moment before the process ends.
    State().lock.lock();
    for (const std::wstring& path : State().paths)
        if (!path.empty())
            DeleteFileW(path.c_str());  // an open file goes when its handle closes
    // Ended here with the status the system's handler gives, but without its
    // exit: that flushes the C runtime's streams, and waits for ever when
    // the program was stopped inside a console write holding their lock.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return FALSE;
}

}  // namespace

void InstallSignalHandlers() { SetConsoleCtrlHandler(OnControl, TRUE); }

void RemoveFileOnSignal(const std::string& path)
{
    std::wstring wide = WidePath(path);
    std::lock_guard<std::recursive_mutex> hold(State().lock);
    State().paths[0].swap(wide);
}

bool RemoveFileOnSignal(const OpenFolder& folder, const std::string& name, unsigned slot)
{
    std::wstring wide = folder.handle().path + WideName(name);
    std::lock_guard<std::recursive_mutex> hold(State().lock);
    State().paths[slot].swap(wide);
    return true;
}

void DontRemoveFileOnSignal(unsigned slot)
{
    std::lock_guard<std::recursive_mutex> hold(State().lock);
    State().paths[slot].clear();
}

bool EndingSignalCame() { return EndingCame().load(); }

void WaitForTheEnd()
{
    if (seams::beforeWaitingForTheEnd)
        seams::beforeWaitingForTheEnd();
    for (;;)
        Sleep(INFINITE);
}

// The handler takes the lock before its removals: a file made under it is
// there for them, or never made.
SlotFileWindow::SlotFileWindow(unsigned slot) : slot_(slot)
{
    State().lock.lock();
    allowed_ = !EndingCame().load();
}

SlotFileWindow::~SlotFileWindow() { State().lock.unlock(); }

SignalsHeld::SignalsHeld() { State().lock.lock(); }

SignalsHeld::~SignalsHeld() { State().lock.unlock(); }
