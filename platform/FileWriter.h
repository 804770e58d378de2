// The buffered writer under both kinds of output file: bytes written front to
// back through a buffer, or taken straight from an input file. What the file
// is, and where it ends up, is the protocol's over it: a save replaces its
// target (ReplacingFile.h), an extracted member is put in its place
// (MemberFile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Files.h"

// Writes of this many bytes or more are not copied through the buffer.
constexpr size_t kWriteThroughFrom = 32 * 1024;

// Failures are sticky: after one, every later call does nothing and Failed()
// stays true, until the protocol over it opens a file again.
class FileWriter {
public:
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Writes go through this memory, which the caller keeps alive and may
    // share between outputs that are never open at the same time. Without
    // it, the writer makes a buffer of its own.
    void UseBuffer(uint8_t* buffer, size_t size);

    bool Write(const void* data, size_t n);
    // Appends n bytes of `in`, from its offset `from`. Large runs are copied
    // by the system where it can, never more than 1 GiB per call.
    enum class Copied { All, SourceShort, WriteFailed };
    Copied CopyFrom(InputFile& in, uint64_t from, uint64_t n);
    // Hands the buffered bytes to the system.
    bool Flush();
    uint64_t Position() const { return written_ + used_; }
    bool Failed() const { return failed_; }
    // Whether the failure was the volume's lack of room (or the user's
    // quota's): the same file may be made once others give theirs back.
    bool OutOfRoom() const { return noRoom_; }

protected:
    // What a protocol asks of the writer beyond buffering.
    struct Rules {
        // Its bytes mostly come in one piece: a write into an empty buffer
        // is handed to the system where it lies, not copied on the way.
        bool wholeWrites = false;
        // Each write first takes its bytes from a test's member room
        // (seams::memberRoom), failing as a full volume does when short.
        bool takesMemberRoom = false;
    };
    explicit FileWriter(Rules rules);
    ~FileWriter();  // closes the file; what its name becomes is the protocol's

    // How making a file under a temporary name went.
    enum class Made { Created, Exists, Failed };

    // A file was just opened into handle_: nothing written, nothing failed.
    void Opened();
    // Closes the system's file and lets the handle go; false when the close
    // tells of a write that failed.
    bool CloseFile();
    // Notes whether the system call that just failed found no room.
    void NoteFailure();

    // The system's open file, and what its temporary name needs
    // (platform/SystemHandles.h).
    struct Handle;
    std::unique_ptr<Handle> handle_;
    uint64_t written_ = 0;  // handed to the system
    bool failed_ = false;
    bool noRoom_ = false;

private:
    bool Ready();
    // The system's parts (posix/Files.cpp, windows/Files.cpp).
    bool WriteOut(const void* data, size_t n);
    // Leaves a large run to the system, advancing from and n by what it
    // moved; what is left goes through the buffer. False only when the
    // buffer could not be handed over first.
    bool KernelCopy(InputFile& in, uint64_t& from, uint64_t& n);
    bool CloseSystemHandle();

    Rules rules_;
    std::unique_ptr<uint8_t[]> ownBuffer_;
    uint8_t* buffer_ = nullptr;
    size_t size_ = 0;
    size_t used_ = 0;
};

// The name of a temporary file made beside `file` before it takes file's
// place: file's own name with a random part and ".tmp" added.
std::string TemporaryNameFor(const std::string& file);
