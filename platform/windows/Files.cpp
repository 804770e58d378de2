// Files over Windows handles: positioned reads, the writer's writes, and the
// steps on open files that saves and members share. Paths go to the
// wide-character calls in their long form.
#include "platform/Files.h"
#include "platform/FileWriter.h"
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

// ReadFile and WriteFile take a DWORD count, so each call moves at most 1 GiB (2^30 bytes). A 3
// GiB request therefore takes three calls.
constexpr DWORD kMaxChunk = 1u << 30;

// Splits a 64-bit offset into the two 32-bit halves OVERLAPPED holds. For example, offset
// 0x100000010 gives Offset 0x10 and OffsetHigh 1. Each read names its own position, so no seek
// comes first.
OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

}  // namespace

bool Identify(HANDLE file, BY_HANDLE_FILE_INFORMATION* info)
{
    return GetFileInformationByHandle(file, info) != 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    // Volume serial plus the 64-bit file index pick out one file, so handles opened by two
    // different paths to it compare equal.
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}


FileStamp StampOf(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info)
{
    FileStamp stamp;
    // High word 1 and low word 5 give 4294967301 bytes.
    stamp.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    // The raw FILETIME count of 100-nanosecond ticks, kept as a signed number.
    stamp.modified = static_cast<int64_t>(uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                          info.ftLastWriteTime.dwLowDateTime);
    stamp.id = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    // A pipe, a device or a folder is not regular.
    stamp.regular = GetFileType(file) == FILE_TYPE_DISK &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return stamp;
}

InputFile::InputFile() = default;

InputFile::~InputFile() { Close(); }

bool InputFile::OpenUnmeasured(const std::string& path)
{
    // Any earlier handle is closed first, and its stamp is reset with it.
    Close();
    // kShareAll lets later commands write, rename or delete the path while this handle stays open.
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;  // a folder does not open without backup semantics
    handle_ = std::make_unique<Handle>();
    handle_->file = file;
    return true;
}

// The stamp is written only when the open succeeds.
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
    // Read fresh from the handle, not from stamp_. It is false when nothing is open or the system
    // refuses.
    if (!handle_ || !Identify(handle_->file, &info))
        return false;
    *stamp = StampOf(handle_->file, info);
    return true;
}

size_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t n)
{
    if (!handle_)
        return 0;
    // Many reads may hold this at once. The handle swap in LookAtThePlace takes it alone, so the
    // handle cannot change in the middle of a read.
    std::shared_lock<std::shared_mutex> hold(handle_->swap);
    size_t done = 0;
    while (done < n) {
        DWORD chunk = n - done < kMaxChunk ? static_cast<DWORD>(n - done) : kMaxChunk;
        OVERLAPPED at = At(offset + done);
        DWORD got = 0;
        // Zero bytes means end of file. A failure also ends the loop, and the count done so far is
        // returned, so a short count may be either.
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
    // After this, StampNow fails until the file is opened again.
    handle_.reset();
    stamp_ = FileStamp();
}

// Moves the bytes `reading` reads into a private copy, deleted when closed,
// so that the file it had open can be emptied and rewritten. Used only when
// an export is about to write over the very archive it reads.
bool ReadFromPrivateCopy(HANDLE* reading, const OpenFolder& folder, const std::string& besideName)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    // Only a taken name leads to another attempt. Any other error ends at once, and after 100
    // taken names it gives up.
    for (int attempt = 0; attempt < 100 && copy == INVALID_HANDLE_VALUE; ++attempt) {
        // FILE_FLAG_DELETE_ON_CLOSE removes the copy when its last handle closes.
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
        // Copies from offset 0 until a read returns no bytes.
        if (!ReadFile(*reading, buffer.get(), static_cast<DWORD>(kCopyBufferSize), &got, &at) || got == 0)
            break;
        DWORD put = 0;
        // On a short or failed write, the copy is closed, which deletes it, and *reading is left
        // as it was.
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
    // TRUE sets delete-on-close; FALSE clears a mark set earlier.
    info.DeleteFile = mark ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

bool RenameByHandle(HANDLE file, const std::wstring& to)
{
    // The name follows the structure, which holds room for its first character.
    const size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
    // Zero-filled, and the struct's one FileName slot holds the terminator. A 10-character path
    // needs 20 bytes after the struct.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]());
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    // In bytes, without the terminating character.
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    memcpy(info->FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(bytes)) != 0;
}

void FileWriter::NoteFailure()
{
    const DWORD error = GetLastError();
    // Any other error clears noRoom_, so only a full disk reports no room.
    noRoom_ = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

bool FileWriter::WriteOut(const void* data, size_t n)
{
    // A refused member quota counts as a full disk without any system call.
    if (rules_.takesMemberRoom && !seams::TakeMemberRoom(n)) {
        failed_ = noRoom_ = true;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        DWORD chunk = n < kMaxChunk ? static_cast<DWORD>(n) : kMaxChunk;
        DWORD put = 0;
        // Zero bytes written counts as failure, so the loop cannot stall.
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
bool FileWriter::KernelCopy(InputFile&, uint64_t&, uint64_t&) { return true; }

bool FileWriter::CloseSystemHandle()
{
    // A handle never opened counts as closed successfully.
    return handle_->file == INVALID_HANDLE_VALUE || ::CloseHandle(handle_->file) != 0;
}
