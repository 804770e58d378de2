// Folders as the system sees them: creating one, telling folders apart.
#pragma once

#include <cstdint>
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
// The same for a folder that must be a real one: whatever else stands at path
// (a link, even one to a folder, a file, a FIFO, a device) is removed first,
// never followed. An existing real folder counts as AlreadyExists.
MakeFolderResult MakeRealFolder(const std::string& path, int* systemCode);

// Identifies a folder on its volume, so that a link leading back to a folder
// above can be recognised. False when the folder cannot be examined.
struct FolderId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FolderId& o) const { return volume == o.volume && index == o.index; }
};
bool GetFolderId(const std::string& path, FolderId* id);

// While one lives, the folders on the way to the paths used stay open (a
// bounded number of them), so that a walk through a tree looks each folder
// up once. Paths work without one too: then each call opens the folders on
// its way and closes them. A folder that another program moves or replaces
// during a walk may still be found where it was: keep a walk to one command.
class FolderWalk {
public:
    FolderWalk();
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;
};
