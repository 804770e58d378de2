// Input and output files over Windows handles: positioned reads, writes
// through one buffer, and outputs that replace their target only when whole.
#include "platform/Files.h"
#include "platform/SystemHandles.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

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

bool Identify(HANDLE file, BY_HANDLE_FILE_INFORMATION* info)
{
    return GetFileInformationByHandle(file, info) != 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

FileStamp StampOf(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info)
{
    FileStamp stamp;
    stamp.size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    stamp.modified = static_cast<int64_t>(uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                                          info.ftLastWriteTime.dwLowDateTime);
    stamp.regular = GetFileType(file) == FILE_TYPE_DISK &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return stamp;
}

HANDLE CreateNew(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

InputFile::InputFile() = default;

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path)
{
    Close();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;  // a folder does not open without backup semantics
    BY_HANDLE_FILE_INFORMATION info;
    if (!Identify(file, &info) || !StampOf(file, info).regular) {
        ::CloseHandle(file);
        return false;
    }
    handle_ = std::make_unique<Handle>();
    handle_->file = file;
    stamp_ = StampOf(file, info);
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

namespace {

// Moves the bytes `reading` reads into a private copy, deleted when closed,
// so that the file it had open can be emptied and rewritten. Used only when
// an export is about to write over the very archive it reads.
bool ReadFromPrivateCopy(HANDLE* reading, const std::string& besidePath)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && copy == INVALID_HANDLE_VALUE; ++attempt) {
        copy = CreateFileA(TemporaryNameFor(besidePath).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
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

}  // namespace

bool OutputFile::Create(const std::string& path, InputFile* reading)
{
    HANDLE file = CreateNew(path);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        // A link is removed, not written through.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (DeleteFileA(path.c_str()))
                file = CreateNew(path);
        } else {
            file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            BY_HANDLE_FILE_INFORMATION there;
            if (file != INVALID_HANDLE_VALUE && Identify(file, &there)) {
                BY_HANDLE_FILE_INFORMATION read;
                if (reading && reading->handle_ && Identify(reading->handle_->file, &read) &&
                    SameFile(there, read) && !ReadFromPrivateCopy(&reading->handle_->file, path)) {
                    ::CloseHandle(file);
                    return false;
                }
                // A file with other names keeps its bytes: this name gets a new file.
                if (there.nNumberOfLinks > 1) {
                    ::CloseHandle(file);
                    file = DeleteFileA(path.c_str()) ? CreateNew(path) : INVALID_HANDLE_VALUE;
                } else if (!SetEndOfFile(file)) {
                    ::CloseHandle(file);
                    file = INVALID_HANDLE_VALUE;
                }
            } else if (file != INVALID_HANDLE_VALUE) {
                ::CloseHandle(file);
                file = INVALID_HANDLE_VALUE;
            }
        }
    }
    if (file == INVALID_HANDLE_VALUE)
        return false;
    handle_ = std::make_unique<Handle>();
    handle_->file = file;
    Opened();
    return true;
}

OutputFile::Made OutputFile::CreateExclusive(const std::string& path)
{
    // Shared for deletion, so that Ctrl+C can remove it while it is open.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS ? Made::Exists : Made::Failed;
    handle_ = std::make_unique<Handle>();
    handle_->file = file;
    return Made::Created;
}

bool OutputFile::MayReplace(const std::string& target)
{
    DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return false;
    HANDLE probe = CreateFileA(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(probe);
    return true;
}

bool OutputFile::RenameOver(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void OutputFile::Remove(const std::string& path) { DeleteFileA(path.c_str()); }

bool OutputFile::WriteOut(const void* data, size_t n)
{
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        DWORD chunk = n < kMaxChunk ? static_cast<DWORD>(n) : kMaxChunk;
        DWORD put = 0;
        if (!WriteFile(handle_->file, bytes, chunk, &put, nullptr) || put == 0) {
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

bool OutputFile::WriteOutAt(uint64_t offset, const void* data, size_t n)
{
    if (n > kMaxChunk) {
        failed_ = true;
        return false;
    }
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(written_);
    // A positioned write moves a synchronous handle's pointer: put it back.
    if (!WriteFile(handle_->file, data, static_cast<DWORD>(n), &put, &at) || put != n ||
        !SetFilePointerEx(handle_->file, back, nullptr, FILE_BEGIN)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool OutputFile::CloseSystemHandle() { return ::CloseHandle(handle_->file) != 0; }
