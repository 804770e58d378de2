// Input and output files over POSIX descriptors: positioned reads, buffered
// writes, copies made by the kernel, and outputs that replace their target
// only when whole.
#include "platform/Files.h"
#include "platform/SystemHandles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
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

// From this size on, a copy between two files is left to the kernel: no
// bytes pass through the program. Below it the buffer is cheaper.
constexpr uint64_t kKernelCopyFrom = 64 * 1024;

FileStamp StampOf(const struct stat& info)
{
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.regular = S_ISREG(info.st_mode);
    return stamp;
}

}  // namespace

InputFile::InputFile() = default;

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path)
{
    Close();
    // Non-blocking, so that a FIFO put in a file's place cannot hold the
    // open; it is refused below. Regular files ignore the flag.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    handle_ = std::make_unique<Handle>();
    handle_->fd = fd;
    stamp_ = StampOf(info);
    return true;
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

bool OutputFile::Create(const std::string& path, InputFile* /*reading*/)
{
    // Never opened through what stands there: a link, a FIFO, a device or a
    // file shared with other names is unlinked first and a new file made.
    // A file being read stays readable through its open descriptor.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0)
        fd = open(path.c_str(), flags, 0666);
    if (fd < 0)
        return false;
    handle_ = std::make_unique<Handle>();
    handle_->fd = fd;
    Opened();
    return true;
}

OutputFile::Made OutputFile::CreateExclusive(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? Made::Exists : Made::Failed;
    handle_ = std::make_unique<Handle>();
    handle_->fd = fd;
    return Made::Created;
}

bool OutputFile::MayReplace(const std::string& target)
{
    struct stat info;
    if (stat(target.c_str(), &info) != 0)
        return true;
    if (S_ISDIR(info.st_mode))
        return false;
    int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        return false;
    close(probe);
    return true;
}

bool OutputFile::RenameOver(const std::string& from, const std::string& to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

void OutputFile::Remove(const std::string& path) { unlink(path.c_str()); }

bool OutputFile::WriteOut(const void* data, size_t n)
{
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(handle_->fd, bytes, n < kMaxChunk ? n : kMaxChunk);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            failed_ = true;
            return false;
        }
        bytes += put;
        n -= static_cast<size_t>(put);
        written_ += static_cast<uint64_t>(put);
    }
    return true;
}

// Leaves a large run to the kernel, advancing from and n by what it moved;
// what is left goes through the buffer. False only when the buffer could not
// be handed over first.
bool OutputFile::KernelCopy(InputFile& in, uint64_t& from, uint64_t& n)
{
#ifdef __linux__
    if (n < kKernelCopyFrom)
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

bool OutputFile::WriteOutAt(uint64_t offset, const void* data, size_t n)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t put = pwrite(handle_->fd, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool OutputFile::CloseSystemHandle() { return close(handle_->fd) == 0; }
