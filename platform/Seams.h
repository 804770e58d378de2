// What a test may do to the system from inside, through two kinds of seam.
// Steps are points in an ordering where a test may act, as another process
// could or as the system does at a chosen moment (a rename in the target, a
// signal), to show what happens when something changes exactly there.
// Refusals take away from the system what some systems lack or run out of,
// so that the way around it runs here too. Null, false or unset outside
// the tests; all are defined in Seams.cpp, in the same order.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace seams {

// ---- Steps ----------------------------------------------------------------

// A folder below the target was just made (or found), and is not open yet.
// ExportTest: puts a link or another folder in its place.
extern void (*afterFolderMade)(const std::string& name);
// A member file is about to be made in a folder that is open.
// ExportTest: puts a link in the folder's place; ExportRoomTest: holds one
// worker's member until another's is written.
extern void (*beforeMemberMade)(const std::string& name);
// A member's temporary name is in the thread's signal slot, and its file not
// made yet. ExportSignalTest: a signal there.
extern void (*memberNameKept)(const std::string& temp);
// A member is written whole and about to be put in its place.
// ExportSignalTest: a signal there; ExportRoomTest: holds the member until
// another worker finds the room short.
extern void (*beforeMemberPlaced)(const std::string& name);
// A whole member replacing a file is linked under its temporary name, not
// yet renamed over the file. ExportSignalTest: a signal there; FilesTest:
// puts a folder in the member's place.
extern void (*betweenLinkAndRename)(const std::string& temp);
// In the signal handler: the files of every slot are removed, and the run
// is about to end. Only async-signal-safe calls. ExportSignalTest: tells
// the worker held in the step before that the handler's pass is done.
extern void (*afterSignalRemovals)();
// A worker found that a signal came, removed what it had made, and is
// about to wait for the end. ExportSignalTest: ends the run there.
extern void (*beforeWaitingForTheEnd)();
// A member's write found the room short (see memberRoom below).
// ExportRoomTest: tells where the room ran out.
extern void (*memberRoomShort)();

// ---- Refusals -------------------------------------------------------------

// True: the folder listing interface cannot be made, as when the system
// cannot give it. ImportBoundsTest.
extern bool listingInterfaceRefused;
// Members are written under a temporary name, as where the file system
// refuses files without a name. ExportSignalTest, FilesTest.
extern bool refuseUnnamedMembers;
// A file system that refuses unnamed files, a system that refuses to link a
// file by its descriptor (Linux before 6.10, unprivileged), and one without
// /proc (a chroot, a sandbox), which refuses the other way to link it; for
// the save's new archive. SaveTargetTest, each way in turn.
extern bool refuseUnnamedFiles;
extern bool refuseDescriptorLink;
extern bool refuseProcLink;
// A volume that holds only this many more bytes of members (none below 0,
// the default): a member's write past them fails as the system's does on a
// full disk, and a member discarded gives its bytes back (a file replaced
// gives none). A folder's room tells what is left, unless roomUntold, as
// where a quota and not the volume runs out. ExportRoomTest.
extern std::atomic<int64_t> memberRoom;
extern bool roomUntold;
// Takes n bytes of memberRoom for a member's write: false, taking none,
// when fewer are left. Always true while memberRoom is not set.
bool TakeMemberRoom(uint64_t n);
void GiveMemberRoom(uint64_t n);

}  // namespace seams
