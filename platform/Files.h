// Files as the archive code needs them: an input file read at any offset, and
// an output file written front to back through a buffer, which can take its
// bytes straight from an input file and can replace its target only when it
// is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Folders.h"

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
    friend class OutputFile;
    friend class FolderTrail;
    struct Handle;
    std::unique_ptr<Handle> handle_;
    FileStamp stamp_;
};

// An output file written front to back, raw bytes, through a buffer. Failures
// are sticky: after one, every later call does nothing and Failed() stays true.
class OutputFile {
public:
    OutputFile();
    ~OutputFile();  // discards an unfinished temporary file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes go through this memory, which the caller keeps alive and may
    // share between outputs that are never open at the same time. Without
    // it, the output makes a buffer of its own.
    void UseBuffer(uint8_t* buffer, size_t size);

    // Makes the file of an extracted member `name` in folder, where no one
    // sees it until PlaceMember(): without a name where the system allows
    // (Linux), else under a temporary name beside that a signal removes
    // (slot: the calling thread's, see Signals.h); on Windows marked for
    // deletion until then. Whatever stands at name stays as it is meanwhile,
    // so a run ended in any way leaves there the old file or the whole new
    // one. False when the file cannot be made, or a signal that ends the run
    // has come.
    bool CreateMember(const OpenFolder& folder, const std::string& name, unsigned slot = 0);
    // Writes out what is buffered and puts the member in name's place. A
    // link, a FIFO, a device or a file with other names there is replaced,
    // never written through, and keeps its bytes; a regular file there is
    // replaced and its permission bits kept. When `reading` is open on the
    // file replaced, it goes on reading the bytes it had. Refused (the
    // member discarded) for a folder there, or a regular file with one name
    // for which `keep` answers true. The file is closed in any case.
    enum class Placed { Done, Refused, Failed };
    Placed PlaceMember(InputFile* reading = nullptr, const std::function<bool(const FolderId&)>& keep = nullptr);
    // Opens a new temporary file in the folder of target; Commit() puts it
    // in target's place. Until then an earlier file at target stays
    // untouched, and a run ended by any means leaves no temporary file where
    // the system allows (Linux: a file without a name until the commit;
    // Windows: one marked for deletion until then), else none on a signal. A
    // target that is a link is written through: the file it leads to is the
    // one replaced, and the link stays.
    bool CreateBeside(const std::string& target);

    bool Write(const void* data, size_t n);
    // Appends n bytes of `in`, from its offset `from`. Large runs are copied
    // by the system where it can, never more than 1 GiB per call.
    enum class Copied { All, SourceShort, WriteFailed };
    Copied CopyFrom(InputFile& in, uint64_t from, uint64_t n);
    // Hands the buffered bytes to the system.
    bool Flush();
    uint64_t Position() const { return written_ + used_; }
    // The file's identity on its volume (see FileId); false when it cannot be had.
    bool GetId(FolderId* id) const;
    bool Failed() const { return failed_; }
    // Whether the failure was the volume's lack of room (or the user's
    // quota's): the same file may be made once others give theirs back.
    bool OutOfRoom() const { return noRoom_; }

    // Closes the file; false when a write or the close failed. A member not
    // put in its place is discarded.
    bool Close();
    // Brings a file made by CreateBeside to the disk, gives it the mode and
    // owner of the file it replaces (where the system allows), renames it
    // over its target, closes it and brings the rename to the disk; on any
    // failure the temporary file is removed and false is returned.
    bool Commit();

private:
    bool Ready();
    void Opened();

    // What each system provides (posix/Files.cpp, windows/Files.cpp); the
    // rest of the class is written once over these.
    enum class Made { Created, Exists, Failed };
    Made CreateExclusive(const std::string& path);  // a new file, never an existing one
    // The temporary file for `file`: unnamed where the system allows, else
    // named through NameTemporary.
    bool CreateTemporary(const std::string& file);
    // Tries new names beside file until make takes one; it is then removed
    // on a signal until the commit or the discard.
    bool NameTemporary(const std::string& file, const std::function<Made(const std::string&)>& make);
    // The commit's own part: the bytes to the disk, the mode and owner, the
    // name in the target's place.
    bool ReplaceTarget();
    // The file a save's target stands for: the target itself when nothing
    // stands there or it is a regular file we may write; through a link,
    // the file the link leads to, which then gets the new archive while the
    // link stays. False for a link that leads nowhere or loops, a folder, a
    // FIFO, a socket, a device, and a file we may not write.
    static bool FileToReplace(const std::string& target, std::string* file);
    static void Remove(const std::string& path);
    bool WriteOut(const void* data, size_t n);
    bool KernelCopy(InputFile& in, uint64_t& from, uint64_t& n);
    bool CloseSystemHandle();
    // A member's own parts (posix/MemberFiles.cpp, windows/MemberFiles.cpp).
    bool MakeMemberTemporary();
    Placed PutMemberInPlace(InputFile* reading, const std::function<bool(const FolderId&)>& keep);
    // Removes a temporary name the member has; the file goes with its handle.
    void DiscardMember();
    // Discards the member not put in its place, giving back its room.
    void DropMember();
    // Notes whether the system call that just failed found no room.
    void NoteFailure();
    // Runs make(temp) inside the window a signal waits for (MakingSlotFile);
    // Failed, making nothing, once a signal came.
    Made MakeInSignalWindow(const std::string& temp, const std::function<Made(const std::string& temp)>& make);
    // Tries temporary names beside the member until make takes one. Each
    // is put in the member's signal slot before make: in this order no file
    // made is left behind by a signal.
    bool NameMemberTemporary(const std::function<Made(const std::string& temp)>& make);
    // Puts the unnamed file fd over the member's taken place (POSIX).
    bool ReplaceByUnnamed(int fd);

    // The member being written: its folder, name and signal slot.
    struct Member {
        const OpenFolder* folder = nullptr;
        std::string name;
        std::string temp;  // its temporary name, when it has one
        unsigned slot = 0;
    };
    Member member_;

    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string tempPath_;
    std::string targetPath_;
    std::unique_ptr<uint8_t[]> ownBuffer_;
    uint8_t* buffer_ = nullptr;
    size_t size_ = 0;
    size_t used_ = 0;
    uint64_t written_ = 0;
    bool failed_ = false;
    bool noRoom_ = false;
};

// Measures the regular file at path, following links, and checks that it may
// be opened for reading, without opening it; false when it is anything else
// or may not be read.
bool MeasureReadableFile(const std::string& path, FileStamp* stamp);

// The size of the buffer a copy goes through.
constexpr size_t kCopyBufferSize = 1024 * 1024;

// Writes of this many bytes or more are not copied through an output's buffer.
constexpr size_t kWriteThroughFrom = 32 * 1024;

// Files below this size pass through a buffer, read several in one go where
// they lie side by side; from this size on, a copy between two files is left
// to the kernel, where no bytes pass through the program.
constexpr uint32_t kSmallFileBelow = 64 * 1024;

// Whether making a member's file holds its folder locked in the system all
// the while: so it does where the file gets its name as it is made (Windows,
// or a file system refusing unnamed files), and members of one folder made
// side by side then wait on each other. An unnamed file takes the lock only
// for the moment it is linked.
bool MakingMembersLocksTheirFolder();

// The name of the temporary file a save writes beside target before it
// replaces it: the target's own name with a random part and ".tmp" added.
std::string TemporaryNameFor(const std::string& target);
