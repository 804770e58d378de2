// Points between two steps of an extraction where a test may act as another
// process could, or as the system does at a chosen moment, to show what
// happens when something changes there; and what a test may take away from
// the system. Null or false outside the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace seams {

// A folder below the target was just made (or found), and is not open yet.
extern void (*afterFolderMade)(const std::string& name);
// A member file is about to be made in a folder that is open.
extern void (*beforeMemberMade)(const std::string& name);
// True: the folder listing interface cannot be made, as when the system
// cannot give it.
extern bool listingInterfaceRefused;

// Members are written under a temporary name, as where the file system
// refuses files without a name.
extern bool refuseUnnamedMembers;
// A member's temporary name is in the thread's signal slot, and its file not
// made yet.
extern void (*memberNameKept)(const std::string& temp);
// A member is written whole and about to be put in its place.
extern void (*beforeMemberPlaced)(const std::string& name);
// A whole member replacing a file is linked under its temporary name, not
// yet renamed over the file.
extern void (*betweenLinkAndRename)(const std::string& temp);
// In the signal handler: the files of every slot are removed, and the run
// is about to end. Only async-signal-safe calls.
extern void (*afterSignalRemovals)();
// A worker found that a signal came, removed what it had made, and is
// about to wait for the end.
extern void (*beforeWaitingForTheEnd)();

// What some systems lack, so that the way around it runs here too: a file
// system that refuses unnamed files, a system that refuses to link a file by
// its descriptor (Linux before 6.10, unprivileged), and one without /proc
// (a chroot, a sandbox), which refuses the other way to link it.
extern bool refuseUnnamedFiles;
extern bool refuseDescriptorLink;
extern bool refuseProcLink;

// A volume that holds only this many more bytes of members (none below 0,
// the default): a member's write past them fails as the system's does on a
// full disk, and a member discarded gives its bytes back (a file replaced
// gives none). A folder's room tells what is left, unless roomUntold, as
// where a quota and not the volume runs out.
extern std::atomic<int64_t> memberRoom;
extern bool roomUntold;
// A member's write found the room short.
extern void (*memberRoomShort)();
// Takes n bytes of memberRoom for a member's write: false, taking none,
// when fewer are left. Always true while memberRoom is not set.
bool TakeMemberRoom(uint64_t n);
void GiveMemberRoom(uint64_t n);

}  // namespace seams
