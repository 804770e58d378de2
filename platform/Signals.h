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
void RemoveFileOnSignal(const OpenFolder& folder, const std::string& name, unsigned slot = 0);
// The slot's file is no longer removed on a signal (it was put in its place
// or removed already).
void DontRemoveFileOnSignal(unsigned slot = 0);
// True once a signal that ends the run has come. A worker, which leaves
// signals to the main thread, puts a name in its slot before it makes the
// file, and checks this after: the handler may have taken the slot just
// before the file was made, and then the worker removes the file itself
// and waits for the end, which comes from the handler.
bool EndingSignalCame();
[[noreturn]] void RemoveAndWaitForTheEnd(const OpenFolder& folder, const std::string& name);

// Holds back the signals above while it lives, so that none falls between
// creating a file and calling RemoveFileOnSignal for it. Scopes may nest.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};
