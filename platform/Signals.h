// Signals that end the run, and the temporary file they must not leave
// behind: a save under way is removed, an earlier archive stays as it was.
#pragma once

#include <string>

class OpenFolder;

// Called once at start. A reader of the console that goes away no longer
// ends the run: console writes then just fail, and the files are what count.
// An interrupt, a termination or a hangup (on Windows Ctrl+C, Ctrl+Break or
// closing the console) first removes the file named by RemoveFileOnSignal,
// then ends the run as it would have. A signal the run was started with
// ignored (as by nohup) stays ignored.
void InstallSignalHandlers();

// From now on a signal that ends the run removes path first. One path at a
// time: a later call replaces the earlier one.
void RemoveFileOnSignal(const std::string& path);
// The same for the file `name` in folder, as an extraction writes one under
// a temporary name: the folder is looked in, not its path. Workers that
// write files side by side each keep theirs in a slot of their own, 1 to
// kSignalSlots - 1; slot 0 is the one of the main thread. A signal takes
// the file of every slot and removes it. Only a name that never holds a
// complete member in its place goes in a slot.
constexpr unsigned kSignalSlots = 9;
// False (and nothing kept) when the folder cannot be kept for the handler.
bool RemoveFileOnSignal(const OpenFolder& folder, const std::string& name, unsigned slot = 0);
// The slot's file is no longer removed on a signal (it was put in its place
// or removed already).
void DontRemoveFileOnSignal(unsigned slot = 0);
// True once a signal that ends the run has come.
bool EndingSignalCame();
// A worker that found a signal came: the end comes from the main thread.
[[noreturn]] void WaitForTheEnd();

// A scope: the window in which a thread makes the file its slot names. A
// signal that comes meanwhile waits for it to close (a worker's slot) or is
// put off to its end (slot 0, the main thread's), so that the handler finds
// the file either made, and removes it, or never to be made. Open too while
// a whole member is linked under a temporary name and renamed into place:
// the handler then finds the name either not made or gone.
class SlotFileWindow {
public:
    explicit SlotFileWindow(unsigned slot);
    ~SlotFileWindow();
    SlotFileWindow(const SlotFileWindow&) = delete;
    SlotFileWindow& operator=(const SlotFileWindow&) = delete;
    // False when a signal came first: nothing may be made.
    bool Allowed() const { return allowed_; }

private:
    unsigned slot_;
    bool allowed_;
};

// Holds back the signals above while it lives, so that none falls between
// creating a file and calling RemoveFileOnSignal for it. Scopes may nest.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};
