// How many threads the writes may spread over, and what each such thread
// must do before its first piece of work.
#pragma once

#include <string>

// More threads than this gain nothing: creating and writing many small
// files in one folder waits on that folder's lock in the kernel, and the
// one writer of an archive takes what readers give it no faster.
constexpr unsigned kMaxWorkers = 8;

// The number of threads a write may use: the cores the process may run on,
// at most kMaxWorkers and at least 1. REZ_WORKERS in the environment, a
// number in decimal digits alone, takes the place of the cores counted
// (still capped), so that a run can be pinned to one thread or given
// several on any machine; 0, like an empty or missing setting, leaves the
// count to the cores. Any other text (a sign, a blank, a letter) is not
// used: a warning on standard error, once per run, says so and what count
// is taken instead; standard output stays as it is.
unsigned WorkerCount();
// The same rule over given inputs, so that it can be checked anywhere: the
// environment's text (null when unset) and the cores counted (0 when the
// system could not tell). *usable: false when the text was not used.
unsigned WorkerCountFrom(const char* setting, unsigned cores, bool* usable);
// The cores this process may run on, 0 when the system cannot tell.
unsigned CoresAllowed();

// Called first in every worker thread: the signals that end a run are left
// to the main thread, whose handler removes unfinished files, and whose
// SignalsHeld scopes then hold them back as they should.
void LeaveEndingSignalsToMainThread();
