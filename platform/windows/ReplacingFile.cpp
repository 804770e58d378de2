// A save's file over Windows handles: made under a temporary name beside the
// file it replaces, marked for deletion until the commit, then renamed over
// that file once whole and on the disk.
#include "platform/ReplacingFile.h"
#include "platform/SystemHandles.h"

#include <windows.h>

#include "FileParts.h"
#include "WidePath.h"

namespace {

// The path of an open file as the system has it, links resolved, in the
// ANSI code page; false when it cannot be had or written there.
bool FinalPathOf(HANDLE file, std::string* path)
{
    DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0)
        return false;
    std::wstring wide(size, L'\0');
    size = GetFinalPathNameByHandleW(file, &wide[0], size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0 || size >= wide.size())
        return false;
    wide.resize(size);
    return NarrowName(wide, path);
}

}  // namespace

ReplacingFile::Made ReplacingFile::CreateExclusive(const std::string& path)
{
    // Shared for deletion, so that Ctrl+C can remove it while it is open.
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS ? Made::Exists : Made::Failed;
    handle_ = std::make_unique<Handle>();
    handle_->file = file;
    // Deleted by the system when the process ends in any way, until the
    // commit clears the mark: a process ended from outside gets no console
    // event, and Wine ends one on SIGTERM or SIGHUP without one.
    handle_->marked = MarkForDeletion(file, true);
    return Made::Created;
}

bool ReplacingFile::CreateTemporary(const std::string& file)
{
    return NameTemporary(file, [&](const std::string& temp) { return CreateExclusive(temp); });
}

bool ReplacingFile::ReplaceTarget()
{
    HANDLE file = handle_->file;
    // The bytes reach the disk before the new name does: a power cut then
    // leaves the earlier archive or the whole new one, never a torn one.
    if (!FlushFileBuffers(file))
        return false;
    const std::wstring target = WidePath(targetPath_);
    if (handle_->marked) {
        if (!MarkForDeletion(file, false))
            return false;
        handle_->marked = false;
        if (RenameByHandle(file, target))
            return true;
    }
    // Where the handle cannot rename it, by its name once closed.
    handle_->file = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(file))
        return false;
    return MoveFileExW(WidePath(tempPath_).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool ReplacingFile::FileToReplace(const std::string& target, std::string* file)
{
    const std::wstring wide = WidePath(target);
    // "NUL", "CON", a pipe: opening one to look at it could already do harm.
    if (IsDevicePath(wide))
        return false;
    // The entry itself, not followed.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *file = target;
        return true;  // nothing there; a missing folder fails the temporary file
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return false;
    // Through a link to what it leads to: a link that leads nowhere does not open.
    HANDLE opened = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = Identify(opened, &info) && StampOf(opened, info).regular;
    if (ok && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ok = FinalPathOf(opened, file);
    else
        *file = target;
    ::CloseHandle(opened);
    return ok;
}

void ReplacingFile::Remove(const std::string& path) { DeleteFileW(WidePath(path).c_str()); }
