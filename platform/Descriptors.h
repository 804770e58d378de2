// The descriptors a run holds open: how many more the process may open, what
// each part of a run costs, and how many workers fit beside the thread that
// runs it, so that work spread over threads never fails for want of a
// descriptor where one thread succeeds.
#pragma once

#include <cstddef>

// No limit worth counting: more than any run holds.
constexpr size_t kDescriptorsPlenty = 4096;

// The descriptors the process may still open, at most kDescriptorsPlenty.
// Windows sets no such limit: always kDescriptorsPlenty there.
size_t DescriptorsFree();

// What each part of a run holds open at once.
//
// A path longer than the system takes whole: the two folders on its way open
// at once while it is taken apart (posix/PathAt.h).
constexpr size_t kDescriptorsPerLongPath = 2;
// A folder held open: on the way down to where a run stands, or for the
// members queued in it.
constexpr size_t kDescriptorsPerFolder = 1;
// A member being extracted: its file, the copy of its folder kept to remove
// it on a signal, the file its bytes are read from, and a long path to that.
constexpr size_t kDescriptorsPerMember = 3 + kDescriptorsPerLongPath;
// A folder an extraction is making and checking, besides those it holds.
constexpr size_t kDescriptorsToMakeAFolder = 4;
// A file a save reads: its own descriptor and a long path to it.
constexpr size_t kDescriptorsPerRead = 1 + kDescriptorsPerLongPath;
// The save's writer: a file it reads itself, its output and that output's
// folder, and a little room.
constexpr size_t kDescriptorsOfTheWriter = kDescriptorsPerRead + 2 + 2;

// Folders held open only to save lookups, and so bounded beyond what fits.
//
// By one trail (FolderTrail.h): enough for any walk that packs (few trees go
// deeper), few enough to leave descriptors to the threads reading files
// meanwhile. Past it the shallowest are let go.
constexpr size_t kMostFoldersPerTrail = 64;
// By an extraction for the members it has queued in them, besides the
// folders on the way down: past it, what is queued is told and they close.
constexpr size_t kMostFoldersQueued = 64;

// What one kind of run holds open.
struct RunCosts {
    size_t alone;        // the thread that runs it, with or without workers
    size_t perWorker;    // each worker besides
    size_t mostFolders;  // folders held open as a shortcut, at most
};
// An extraction of a tree `depth` folders deep below its target: the target,
// the folders on the way down, a folder being made and a member; each worker
// writes a member.
RunCosts ExtractionCosts(size_t depth);
// A save: the writer; each worker reads files ahead of it.
RunCosts SaveCosts();

// The workers that fit in `free` descriptors beside the thread that runs,
// and what is left for folders held open.
struct DescriptorFit {
    unsigned threads;  // at most `workers`; 0: the one thread does everything
    size_t folders;    // at most costs.mostFolders
};
DescriptorFit Fit(const RunCosts& costs, unsigned workers, size_t free);
