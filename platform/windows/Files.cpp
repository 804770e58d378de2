// Input and output files over Windows handles: positioned reads, writes
// through one buffer, and outputs that replace their target only when whole.
// Paths go to the wide-character calls in their long form.
#include "platform/Files.h"
#include "platform/Seams.h"
#include "platform/SystemHandles.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <windows.h>

#include "WidePath.h"
#include "FileParts.h"

namespace {

constexpr DWORD kMaxChunk = 1u << 30;

OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Sources are opened so that a later command may write, rename or replace
// the same path while they are open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

bool Identify(HANDLE file, BY_HANDLE_FILE_INFORMATION* info)
{
    return GetFileInformationByHandle(file, info) != 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

namespace {

FileStamp StampOf(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info)
{
    FileStamp stamp;
    stamp.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    stamp.modified = static_cast<int64_t>(uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                          info.ftLastWriteTime.dwLowDateTime);
    stamp.id = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    stamp.regular = GetFileType(file) == FILE_TYPE_DISK &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return stamp;
}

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

InputFile::InputFile() = default;

InputFile::~InputFile() { Close(); }

bool InputFile::OpenUnmeasured(const std::string& path)
{
    Close();
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;  // a folder does not open without backup semantics
    handle_ = std::make_unique<Handle>();
    handle_->file = file;
    return true;
}

bool MeasureReadableFile(const std::string& path, FileStamp* stamp)
{
    // Only an open tells whether the file may be read.
    InputFile file;
    if (!file.Open(path))
        return false;
    *stamp = file.Stamp();
    return true;
}

bool InputFile::StampNow(FileStamp* stamp) const
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle_ || !Identify(handle_->file, &info))
        return false;
    *stamp = StampOf(handle_->file, info);
    return true;
}

size_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t n)
{
    if (!handle_)
        return 0;
    std::shared_lock<std::shared_mutex> hold(handle_->swap);
    size_t done = 0;
    while (done < n) {
        DWORD chunk = n - done < kMaxChunk ? static_cast<DWORD>(n - done) : kMaxChunk;
        OVERLAPPED at = At(offset + done);
        DWORD got = 0;
        if (!ReadFile(handle_->file, static_cast<char*>(buffer) + done, chunk, &got, &at) || got == 0)
            break;
        done += got;
    }
    return done;
}

void InputFile::Close()
{
    if (handle_)
        ::CloseHandle(handle_->file);
    handle_.reset();
    stamp_ = FileStamp();
}

// Moves the bytes `reading` reads into a private copy, deleted when closed,
// so that the file it had open can be emptied and rewritten. Used only when
// an export is about to write over the very archive it reads.
bool ReadFromPrivateCopy(HANDLE* reading, const OpenFolder& folder, const std::string& besideName)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && copy == INVALID_HANDLE_VALUE; ++attempt) {
        copy = CreateFileW((folder.handle().path + WideName(TemporaryNameFor(besideName))).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                           nullptr);
        if (copy == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    if (copy == INVALID_HANDLE_VALUE)
        return false;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyBufferSize]);
    uint64_t offset = 0;
    for (;;) {
        OVERLAPPED at = At(offset);
        DWORD got = 0;
        if (!ReadFile(*reading, buffer.get(), static_cast<DWORD>(kCopyBufferSize), &got, &at) || got == 0)
            break;
        DWORD put = 0;
        if (!WriteFile(copy, buffer.get(), got, &put, nullptr) || put != got) {
            ::CloseHandle(copy);
            return false;
        }
        offset += got;
    }
    ::CloseHandle(*reading);
    *reading = copy;
    return true;
}

bool MarkForDeletion(HANDLE file, bool mark)
{
    FILE_DISPOSITION_INFO info;
    info.DeleteFile = mark ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

bool RenameByHandle(HANDLE file, const std::wstring& to)
{
    // The name follows the structure, which holds room for its first character.
    const size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]());
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    memcpy(info->FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(bytes)) != 0;
}

OutputFile::Made OutputFile::CreateExclusive(const std::string& path)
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

bool OutputFile::CreateTemporary(const std::string& file)
{
    return NameTemporary(file, [&](const std::string& temp) { return CreateExclusive(temp); });
}

bool OutputFile::ReplaceTarget()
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

bool OutputFile::FileToReplace(const std::string& target, std::string* file)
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

void OutputFile::Remove(const std::string& path) { DeleteFileW(WidePath(path).c_str()); }

void OutputFile::NoteFailure()
{
    const DWORD error = GetLastError();
    noRoom_ = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

bool OutputFile::WriteOut(const void* data, size_t n)
{
    if (member_.folder && !seams::TakeMemberRoom(n)) {
        failed_ = noRoom_ = true;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        DWORD chunk = n < kMaxChunk ? static_cast<DWORD>(n) : kMaxChunk;
        DWORD put = 0;
        if (!WriteFile(handle_->file, bytes, chunk, &put, nullptr) || put == 0) {
            NoteFailure();
            failed_ = true;
            return false;
        }
        bytes += put;
        n -= put;
        written_ += put;
    }
    return true;
}

// Windows has no copy between two open handles that fits here: everything
// goes through the buffer.
bool OutputFile::KernelCopy(InputFile&, uint64_t&, uint64_t&) { return true; }

bool OutputFile::GetId(FolderId* id) const
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle_ || !Identify(handle_->file, &info))
        return false;
    id->volume = info.dwVolumeSerialNumber;
    id->index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
}

bool OutputFile::CloseSystemHandle()
{
    return handle_->file == INVALID_HANDLE_VALUE || ::CloseHandle(handle_->file) != 0;
}
