// Creating a folder with CreateDirectoryW, and telling folders apart by
// volume serial number and file index; every path in its long wide form.
#include "platform/Folders.h"

#include <windows.h>

#include "WidePath.h"

namespace {

MakeFolderResult Failed(DWORD error, int* systemCode)
{
    *systemCode = static_cast<int>(error);
    switch (error) {
    case ERROR_ALREADY_EXISTS:
        return MakeFolderResult::AlreadyExists;
    case ERROR_PATH_NOT_FOUND:
        return MakeFolderResult::ParentMissing;
    case ERROR_INVALID_NAME:
        return MakeFolderResult::InvalidName;
    default:
        return MakeFolderResult::NotHandled;
    }
}

}  // namespace

MakeFolderResult MakeFolder(const std::string& path, int* systemCode)
{
    *systemCode = 0;
    if (CreateDirectoryW(WidePath(path).c_str(), nullptr))
        return MakeFolderResult::Created;
    return Failed(GetLastError(), systemCode);
}

MakeFolderResult MakeRealFolder(const std::string& path, int* systemCode)
{
    *systemCode = 0;
    // Without the final separator, which would make a file in that place
    // look like a missing folder.
    std::wstring wide = WidePath(path);
    while (wide.size() > 1 && wide.back() == L'\\' && wide[wide.size() - 2] != L':')
        wide.pop_back();
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return MakeFolderResult::Created;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
        return Failed(error, systemCode);
    // The attributes of the entry itself: a link or a junction is not followed.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Failed(GetLastError(), systemCode);
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return MakeFolderResult::AlreadyExists;
    // A link to a folder, or a junction, goes as a folder does; the folder
    // it leads to stays as it is.
    const BOOL removed = folder ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
    if (!removed || !CreateDirectoryW(wide.c_str(), nullptr)) {
        *systemCode = static_cast<int>(GetLastError());
        return MakeFolderResult::NotHandled;
    }
    return MakeFolderResult::Created;
}

bool GetFolderId(const std::string& path, FolderId* id)
{
    // Opening a folder needs the backup semantics flag; no access rights are
    // asked for, only its identity.
    HANDLE folder = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(folder, &info) != 0 &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(folder);
    if (!ok)
        return false;
    id->volume = info.dwVolumeSerialNumber;
    id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Windows looks a path up whole in one call either way: nothing to keep open.
FolderWalk::FolderWalk() = default;
FolderWalk::~FolderWalk() = default;
