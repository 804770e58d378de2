// How many threads the writes may spread over, and what each such thread
// must do before its first piece of work.
#pragma once

#include <string>

// More threads than this gain nothing: creating and writing many small
// files in one folder waits on that folder's lock in the kernel, and the
// one writer of an archive takes what readers give it no faster.
constexpr unsigned kMaxWorkers = 8;

// The number of cores the process may run on, at most kMaxWorkers and at
// least 1. REZ_WORKERS in the environment, a number from 1 up, takes the
// place of the cores counted (still capped), so that a run can be pinned
// to one thread or given several on any machine.
unsigned WorkerCount();
// The same rule over given inputs, so that it can be checked anywhere: the
// environment's text (null when unset) and the cores counted (0 when the
// system could not tell).
unsigned WorkerCountFrom(const char* setting, unsigned cores);

// Called first in every worker thread: the signals that end a run are left
// to the main thread, whose handler removes unfinished files, and whose
// SignalsHeld scopes then hold them back as they should.
void LeaveEndingSignalsToMainThread();
