// Creating a folder with CreateDirectoryW, and telling entries apart by
// volume serial number and file index; every path in its long wide form.
#include "platform/Folders.h"

#include <windows.h>

#include "WidePath.h"
#include "platform/Seams.h"
#include "platform/SystemHandles.h"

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

// The system takes a path whole in one call either way: each attempt is made
// by path.
struct FolderLadder::Rung {};

FolderLadder::FolderLadder() = default;
FolderLadder::~FolderLadder() = default;

MakeFolderResult FolderLadder::Make(const std::string& path, size_t length, size_t, int* systemCode)
{
    return MakeFolder(path.substr(0, length), systemCode);
}

OpenFolder::OpenFolder() = default;

OpenFolder::~OpenFolder() { Close(); }

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : handle_(std::move(other.handle_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

namespace {

// Kept open without sharing deletion: while it is, the folder can be neither
// moved nor removed, so its path goes on leading to it.
HANDLE OpenFolderHandle(const std::wstring& path, DWORD flags)
{
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

std::unique_ptr<OpenFolder::Handle> HandleFor(HANDLE folder, std::wstring path)
{
    auto handle = std::make_unique<OpenFolder::Handle>();
    handle->folder = folder;
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    handle->path = std::move(path);
    return handle;
}

}  // namespace

bool OpenFolder::Open(const std::string& path)
{
    Close();
    const std::wstring wide = WidePath(path.empty() ? std::string(".") : path);
    HANDLE folder = OpenFolderHandle(wide, 0);
    BY_HANDLE_FILE_INFORMATION info;
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    if (!GetFileInformationByHandle(folder, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(folder);
        return false;
    }
    handle_ = HandleFor(folder, wide);
    return true;
}

void OpenFolder::Close()
{
    if (handle_)
        CloseHandle(handle_->folder);
    handle_.reset();
}

// A member's file is made under a name of its own and moved into its place,
// which the move finds taken or not: nothing to learn beforehand.
void OpenFolder::NotePresentNames(size_t) {}

bool OpenFolder::HadName(const std::string&) const { return false; }

namespace {

// What stands at a place, seen without following a link.
struct Standing {
    bool seen = true;  // false: it could not be looked at, `failure` tells why
    MakeFolderResult failure = MakeFolderResult::NotHandled;
    bool folder = false;
    bool link = false;
    DWORD names = 1;                     // of a file
    HANDLE open = INVALID_HANDLE_VALUE;  // the folder itself, when a real one
};

Standing LookAt(const std::wstring& wide, int* systemCode)
{
    Standing there;
    // The entry itself, a link or a junction not followed: Wine shows a
    // link of its host only here, and opens what the link leads to.
    const DWORD entry = GetFileAttributesW(wide.c_str());
    if (entry == INVALID_FILE_ATTRIBUTES) {
        there.seen = false;
        there.failure = Failed(GetLastError(), systemCode);
        return there;
    }
    there.folder = (entry & FILE_ATTRIBUTE_DIRECTORY) != 0;
    there.link = (entry & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (there.link)
        return there;
    HANDLE handle = OpenFolderHandle(wide, FILE_FLAG_OPEN_REPARSE_POINT);
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        *systemCode = static_cast<int>(GetLastError());
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        there.seen = false;
        return there;
    }
    // What is open is what counts: the place may have changed since.
    there.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    there.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    there.names = info.nNumberOfLinks;
    if (there.folder && !there.link)
        there.open = handle;
    else
        CloseHandle(handle);
    return there;
}

// A link to a folder, or a junction, goes as a folder does; the folder it
// leads to stays as it is.
bool ReplaceWithFolder(const std::wstring& wide, const Standing& there, int* systemCode)
{
    const BOOL removed = there.folder ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
    if (!removed || !CreateDirectoryW(wide.c_str(), nullptr)) {
        *systemCode = static_cast<int>(GetLastError());
        return false;
    }
    return true;
}

}  // namespace

MakeFolderResult MakeRealFolder(const OpenFolder& parent, const std::string& name, int* systemCode,
                                OpenFolder* made)
{
    *systemCode = 0;
    made->Close();
    if (!parent.IsOpen()) {  // a file stands where its folder should be
        *systemCode = ERROR_DIRECTORY;
        return MakeFolderResult::NotHandled;
    }
    const std::wstring wide = parent.handle().path + WideName(name);
    bool created = CreateDirectoryW(wide.c_str(), nullptr) != 0;
    if (!created && GetLastError() != ERROR_ALREADY_EXISTS)
        return Failed(GetLastError(), systemCode);
    for (int attempt = 0;; ++attempt) {
        if (seams::afterFolderMade)
            seams::afterFolderMade(name);
        const Standing there = LookAt(wide, systemCode);
        if (!there.seen)
            return there.failure;
        if (there.open != INVALID_HANDLE_VALUE) {
            made->handle_ = HandleFor(there.open, wide);
            return created ? MakeFolderResult::Created : MakeFolderResult::AlreadyExists;
        }
        // A file of our own kind stays: what goes below it fails.
        if (!created && !there.folder && !there.link && there.names == 1)
            return MakeFolderResult::AlreadyExists;
        // Whatever took the place of a folder made here is not ours to remove.
        if (created || attempt > 0) {
            *systemCode = ERROR_CANT_RESOLVE_FILENAME;
            return MakeFolderResult::NotHandled;
        }
        if (!ReplaceWithFolder(wide, there, systemCode))
            return MakeFolderResult::NotHandled;
        created = true;
    }
}

namespace {

// Opening a folder needs the backup semantics flag; no access rights are
// asked for, only the identity. Reparse points are followed.
bool Identify(const std::string& path, EntryId* id, bool* folder)
{
    HANDLE handle = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok)
        return false;
    id->volume = info.dwVolumeSerialNumber;
    id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    *folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

}  // namespace

bool GetFolderId(const std::string& path, EntryId* id)
{
    bool folder = false;
    return Identify(path, id, &folder) && folder;
}

bool GetFileId(const std::string& path, EntryId* id)
{
    bool folder = false;
    return Identify(path, id, &folder);
}

bool IsLink(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RoomOf(const OpenFolder& folder, VolumeRoom* room)
{
    if (!folder.IsOpen())
        return false;
    // Free to this user: a quota counts.
    ULARGE_INTEGER toUs;
    if (!GetDiskFreeSpaceExW(folder.handle().path.c_str(), &toUs, nullptr, nullptr))
        return false;
    room->free = toUs.QuadPart;
    // The cluster, asked of the volume's root; the usual one where it cannot be had.
    room->unit = 4096;
    wchar_t root[MAX_PATH + 1];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetVolumePathNameW(folder.handle().path.c_str(), root, MAX_PATH + 1) &&
        GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
        sectorsPerCluster > 0 && bytesPerSector > 0)
        room->unit = uint64_t{sectorsPerCluster} * bytesPerSector;
    return true;
}
