// Steps on open files that the saves and the members share.
#pragma once

#include <string>
#include <windows.h>

#include "platform/Files.h"

class OpenFolder;

// Sources are opened so that a later command may write, rename or replace
// the same path while they are open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Identify(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);
// The stamp of the open file whose information is info.
FileStamp StampOf(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info);
// Deleted by the system when the last handle closes, the process ended in
// any way, until the mark is cleared.
bool MarkForDeletion(HANDLE file, bool mark);
// Renames the open file to the long path `to`, over what stands there.
bool RenameByHandle(HANDLE file, const std::wstring& to);
// Moves the bytes `reading` reads into a private copy, deleted when closed,
// so that the file it had open can be replaced. Used only when an export is
// about to replace the very archive it reads.
bool ReadFromPrivateCopy(HANDLE* reading, const OpenFolder& folder, const std::string& besideName);
