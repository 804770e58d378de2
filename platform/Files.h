// Files as the archive code needs them: an input file read at any offset,
// its stamp, and the sizes copies go by. What is written goes through a
// FileWriter (FileWriter.h), as a ReplacingFile (a save) or a MemberFile (an
// extracted member).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A file's size, the time it was last changed and its identity, as the
// system tells them. A save compares the stamp taken when a folder was read
// with the one taken after the file's bytes were copied, so that a file that
// changed in between, or was replaced by another, is reported instead of
// stored.
struct FileStamp {
    uint64_t size = 0;
    int64_t modified = 0;  // in the system's own units; only ever compared
    uint64_t id = 0;       // the file's number on its volume (inode, file index)
    bool regular = false;  // a regular file, not a device, FIFO or folder

    bool operator==(const FileStamp& o) const
    {
        return size == o.size && modified == o.modified && id == o.id && regular == o.regular;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// An open regular file for reading, raw bytes. Opening a folder fails.
class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the path cannot be opened or is not a regular file.
    bool Open(const std::string& path);
    // Opens without measuring, for a copy that checks StampNow() after
    // reading: anything but a regular file then shows in that stamp. Size()
    // and Stamp() stay empty. Never blocks on a FIFO.
    bool OpenUnmeasured(const std::string& path);
    bool IsOpen() const { return handle_ != nullptr; }
    // The size measured at opening.
    uint64_t Size() const { return stamp_.size; }
    // The stamp measured at opening.
    const FileStamp& Stamp() const { return stamp_; }
    // The stamp measured now; false when the file cannot be examined.
    bool StampNow(FileStamp* stamp) const;
    // Reads up to n bytes at the offset; returns how many were read (fewer at
    // the end of the file or on an error, never more).
    size_t ReadAt(uint64_t offset, void* buffer, size_t n);
    void Close();

private:
    friend class FileWriter;
    friend class MemberFile;
    friend class FolderTrail;
    struct Handle;
    std::unique_ptr<Handle> handle_;
    FileStamp stamp_;
};

// Measures the regular file at path, following links, and checks that it may
// be opened for reading, without opening it; false when it is anything else
// or may not be read.
bool MeasureReadableFile(const std::string& path, FileStamp* stamp);

// The size of the buffer a copy goes through.
constexpr size_t kCopyBufferSize = 1024 * 1024;

// Files below this size pass through a buffer, read several in one go where
// they lie side by side; from this size on, a copy between two files is left
// to the kernel, where no bytes pass through the program.
constexpr uint32_t kSmallFileBelow = 64 * 1024;
