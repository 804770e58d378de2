// Folders as the system sees them: creating one, telling folders apart.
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

// Identifies a folder or a file on its volume, so that a link leading back to
// a folder above can be recognised, or a file met again. False when the
// folder cannot be examined.
struct FolderId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FolderId& o) const { return volume == o.volume && index == o.index; }
};
using FileId = FolderId;
bool GetFolderId(const std::string& path, FolderId* id);
// The identity of whatever path leads to, links followed: the file that a
// write through path reaches. False when nothing is there.
bool GetFileId(const std::string& path, FileId* id);

// True when the entry at path (no final separator) is itself a link: a
// symbolic link, or on Windows any reparse point such as a junction,
// whatever it leads to.
bool IsLink(const std::string& path);
