// Files over POSIX descriptors: positioned reads, and the writer's buffered
// writes and copies made by the kernel. Paths are opened through their
// folders, one name at a time.
#include "platform/Files.h"
#include "platform/FileWriter.h"
#include "platform/SystemHandles.h"
#include "platform/Seams.h"
#include "AtFolder.h"
#include "PathAt.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

namespace {

// Largest chunk handed to one system call: a 32-bit system refuses a single
// transfer above 2 GiB.
constexpr size_t kMaxChunk = 1u << 30;

FileStamp StampOf(const struct stat& info)
{
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.id = static_cast<uint64_t>(info.st_ino);
    stamp.regular = S_ISREG(info.st_mode);
    return stamp;
}

// Non-blocking, so that a FIFO put in a file's place cannot hold the open.
// Regular files ignore the flag.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

}  // namespace

InputFile::InputFile() = default;

InputFile::~InputFile() { Close(); }

int OpenReadableAt(int dir, const char* name) { return openat(dir, name, kReadFlags); }

bool InputFile::OpenUnmeasured(const std::string& path)
{
    Close();
    PathAt at(path);
    const int fd = at.ok() ? OpenReadableAt(at.dir(), at.name()) : -1;
    if (fd < 0)
        return false;
    handle_ = std::make_unique<Handle>();
    handle_->fd = fd;
    return true;
}

bool MeasureReadableFileAt(int dir, const char* name, FileStamp* stamp)
{
    struct stat info;
    if (fstatat(dir, name, &info, 0) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The permission check an open for reading makes, with the same
    // (effective) ids, at one call instead of an open and a close; none
    // where the bits grant reading to the owner and that is who runs this,
    // as for files one unpacked oneself. (A security module refusing it
    // anyway makes the save fail, telling so, with nothing written.)
    static const uid_t runAs = geteuid();
    const bool ownerReads = info.st_uid == runAs && (info.st_mode & S_IRUSR);
    if (!ownerReads && faccessat(dir, name, R_OK, AT_EACCESS) != 0)
        return false;
    *stamp = StampOf(info);
    return true;
}

bool MeasureReadableFile(const std::string& path, FileStamp* stamp)
{
    PathAt at(path);
    return at.ok() && MeasureReadableFileAt(at.dir(), at.name(), stamp);
}

bool InputFile::StampNow(FileStamp* stamp) const
{
    struct stat info;
    if (!handle_ || fstat(handle_->fd, &info) != 0)
        return false;
    *stamp = StampOf(info);
    return true;
}

size_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t n)
{
    if (!handle_ || offset > static_cast<uint64_t>(LLONG_MAX))
        return 0;
    size_t done = 0;
    while (done < n) {
        size_t chunk = n - done < kMaxChunk ? n - done : kMaxChunk;
        ssize_t got = pread(handle_->fd, static_cast<char*>(buffer) + done, chunk,
                            static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void InputFile::Close()
{
    if (handle_)
        close(handle_->fd);
    handle_.reset();
    stamp_ = FileStamp();
}
void FileWriter::NoteFailure() { noRoom_ = errno == ENOSPC || errno == EDQUOT; }

bool FileWriter::WriteOut(const void* data, size_t n)
{
    if (rules_.takesMemberRoom && !seams::TakeMemberRoom(n)) {
        failed_ = noRoom_ = true;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(handle_->fd, bytes, n < kMaxChunk ? n : kMaxChunk);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            NoteFailure();
            failed_ = true;
            return false;
        }
        bytes += put;
        n -= static_cast<size_t>(put);
        written_ += static_cast<uint64_t>(put);
    }
    return true;
}

bool FileWriter::KernelCopy(InputFile& in, uint64_t& from, uint64_t& n)
{
#ifdef __linux__
    // A test's room counts every byte the buffer writes.
    if (n < kSmallFileBelow || seams::memberRoom.load(std::memory_order_relaxed) >= 0)
        return true;
    if (!Flush())
        return false;
    const int inFd = in.handle_->fd;
    const int outFd = handle_->fd;
    bool useSendfile = false;
    while (n > 0) {
        const size_t chunk = n < kMaxChunk ? static_cast<size_t>(n) : kMaxChunk;
        off_t at = static_cast<off_t>(from);
        ssize_t moved;
        if (!useSendfile) {
            loff_t inAt = static_cast<loff_t>(from);
            moved = copy_file_range(inFd, &inAt, outFd, nullptr, chunk, 0);
            // Between file systems, or where the kernel lacks it.
            if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EINVAL || errno == EBADF)) {
                useSendfile = true;
                continue;
            }
        } else {
            // sendfile writes at the output's own position.
            moved = sendfile(outFd, inFd, &at, chunk);
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return true;  // the buffer finds out whether the source ends or the output fails
        from += static_cast<uint64_t>(moved);
        n -= static_cast<uint64_t>(moved);
        written_ += static_cast<uint64_t>(moved);
    }
    return true;
#else
    (void)in;
    (void)from;
    (void)n;
    return true;
#endif
}

bool FileWriter::CloseSystemHandle()
{
    const bool closed = handle_->fd < 0 || close(handle_->fd) == 0;
    if (handle_->folder >= 0)
        close(handle_->folder);
    return closed;
}
