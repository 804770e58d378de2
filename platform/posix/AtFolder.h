// Calls on an entry named in an open folder, for the path-based calls (which
// find the folder through PathAt) and for a trail of open folders alike.
#pragma once

#include <string>

#include "platform/FolderListing.h"

struct FileStamp;
struct EntryId;

// dir: an open folder, or AT_FDCWD; name: as the *at calls take it.
bool MeasureReadableFileAt(int dir, const char* name, FileStamp* stamp);
// A descriptor for reading, or -1.
int OpenReadableAt(int dir, const char* name);
bool FolderIdAt(int dir, const char* name, EntryId* id);
bool IsLinkAt(int dir, const char* name);
// The entries of the folder `name` in dir that match pattern, as
// ListFolderEntries tells them.
void ListFolderAt(int dir, const char* name, const std::string& pattern, KindListing* folders,
                  KindListing* files);
// The same for the folder open for reading as fd, read from its start:
// fromStart says whether it stands there (no entry read through it yet).
void ListOpenFolder(int fd, bool fromStart, const std::string& pattern, KindListing* folders,
                    KindListing* files);
