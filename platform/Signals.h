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
// The same for the file `name` in folder, as an extraction writes one: the
// folder is looked in, not its path.
void RemoveFileOnSignal(const OpenFolder& folder, const std::string& name);
// The path is no longer removed on a signal (it was kept or removed already).
void DontRemoveFileOnSignal();

// Holds back the signals above while it lives, so that none falls between
// creating a file and calling RemoveFileOnSignal for it. Scopes may nest.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};
