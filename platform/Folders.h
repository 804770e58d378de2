// Folders as the system sees them: creating one, holding one open, telling
// entries apart.
//
// A folder is held open so that names are looked up in it, not along a path
// again. Each way to hold one serves one use:
// - OpenFolder (below): a folder an extraction writes in. Below the target,
//   each is opened in its parent and never through a link (MakeRealFolder);
//   nothing in it changes once open, and the workers writing its members
//   share it.
// - FolderTrail (FolderTrail.h): the folders from where a walk over a tree
//   the user gave started down to where it stands, links followed as in any
//   lookup of the user's paths. The import's walk and the save's readers,
//   one trail per thread. Only a shortcut: where descriptors run short it
//   looks paths up whole, with the same outcome.
// - FolderLadder (below): the one level made last, while CreateFolder makes
//   a path's missing folders, links followed too. A trail would do, but it
//   takes the whole path at each step: over a path of tens of thousands of
//   levels that costs the path's length per level, the ladder a name.
// - PathAt (posix/PathAt.h): the folders a path longer than the system
//   takes is opened through, within one path-based call; nothing is kept.
// - OpenListableFolder (posix/EntryReader.h) is not one more: it is how an
//   OpenFolder and a trail open a folder whose names they read.
// What they hold costs descriptors: platform/Descriptors.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Names.h"

enum class MakeFolderResult {
    Created,
    AlreadyExists,   // something of that name exists, folder or not
    ParentMissing,
    InvalidName,
    NotHandled,      // any other reason; systemCode tells which
};

// One attempt to create one folder (no parents).
MakeFolderResult MakeFolder(const std::string& path, int* systemCode);

// Attempts at the levels of one path from the outermost inwards, as folder
// creation makes missing parents: the level made last stays open and the
// next one is made in it, so that a path of many levels costs a step per
// level instead of a walk from its start for each. Links on the way are
// followed, as a lookup of the whole path follows them.
class FolderLadder {
public:
    FolderLadder();
    ~FolderLadder();
    FolderLadder(const FolderLadder&) = delete;
    FolderLadder& operator=(const FolderLadder&) = delete;

    // One attempt, as MakeFolder, at the folder whose path is the first
    // `length` bytes of path; its parent is the first `above` bytes.
    MakeFolderResult Make(const std::string& path, size_t length, size_t above, int* systemCode);

private:
    struct Rung;  // the level made last, open; each system's own
    std::unique_ptr<Rung> held_;
    size_t heldLength_ = 0;
};

// A folder held open by whoever opened it. Names are looked up in the folder
// itself, not along its path again, so that a folder moved or replaced after
// it was opened cannot send later lookups elsewhere. Nothing in it changes
// once it is open: threads may share one.
class OpenFolder {
public:
    OpenFolder();
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;

    // The folder at path ("" for the current one), following links on the
    // way as any lookup of the path would: the path is the caller's to give.
    bool Open(const std::string& path);
    bool IsOpen() const { return handle_ != nullptr; }
    void Close();

    // Reads the names the folder holds now, so that a place already taken
    // is known without a failed attempt per name: an extraction over an
    // earlier one. Nothing is kept where the folder holds more than `most`
    // names or cannot be read (then HadName says false throughout). Called
    // before threads share the folder.
    void NotePresentNames(size_t most);
    // Whether name was among the names noted; now and then true for a name
    // that was not, never false for one that was.
    bool HadName(const std::string& name) const;

    struct Handle;  // the system's, in platform/SystemHandles.h
    const Handle& handle() const { return *handle_; }

private:
    friend MakeFolderResult MakeRealFolder(const OpenFolder&, const std::string&, int*, OpenFolder*);
    std::unique_ptr<Handle> handle_;
};

// The folder `name` in parent as a real one, made when missing, opened into
// *made without following a link. A link (even one to a folder), a FIFO, a
// device, a socket or a file with other names in its place is removed first
// and a folder made instead; a folder there is kept. A regular file there
// stays too: AlreadyExists with *made left closed, so that what goes below
// it fails. Anything that takes the place between the steps is never
// followed: NotHandled.
MakeFolderResult MakeRealFolder(const OpenFolder& parent, const std::string& name, int* systemCode,
                                OpenFolder* made);

// The room the volume of an open folder has for the files this process
// writes: the bytes still free to it, and the unit files take them in. False
// where the system does not tell.
struct VolumeRoom {
    uint64_t free = 0;
    uint64_t unit = 1;
};
bool RoomOf(const OpenFolder& folder, VolumeRoom* room);

// Identifies an entry on its volume, a folder or a file alike, so that a
// link leading back to a folder above can be recognised, or a file met
// again.
struct EntryId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const EntryId& o) const { return volume == o.volume && index == o.index; }
};
// What the rest of the code calls it where only a folder, or only a file,
// is meant.
using FolderId = EntryId;
using FileId = EntryId;
// The identity of the folder at path; false when it cannot be examined or
// is not a folder.
bool GetFolderId(const std::string& path, EntryId* id);
// The identity of whatever path leads to, links followed: the file that a
// write through path reaches. False when nothing is there.
bool GetFileId(const std::string& path, EntryId* id);

// True when the entry at path (no final separator) is itself a link: a
// symbolic link, or on Windows any reparse point such as a junction,
// whatever it leads to.
bool IsLink(const std::string& path);
