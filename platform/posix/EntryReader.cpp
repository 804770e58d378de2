// Entries straight from getdents64 where glibc offers it, through readdir
// elsewhere.
#include "EntryReader.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "PathAt.h"

// Reads a folder's entries from a descriptor. With raw entries, getdents64 fills a 32 KiB buffer
// and Next steps through its records by d_reclen; otherwise fdopendir and readdir do the reading,
// with a borrowed descriptor duplicated first. OpenListableFolder opens for reading and falls back
// to a pass-through open when rights refuse it, so the caller still gets a descriptor and learns
// whether it can be listed.
int OpenListableFolder(int dir, const char* name, int flags, bool* listable)
{
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    *listable = fd >= 0;
    // Only refused rights try the pass-through open: *listable stays false, and errno then tells
    // why that open failed.
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = openat(dir, name, kPassThroughFolder | flags);
    return fd;
}

#ifdef REZ_RAW_ENTRIES
namespace {
constexpr size_t kEntryBufferSize = 32 * 1024;
}

EntryReader::EntryReader(int fd, Fd ownership) : fd_(fd), owned_(ownership == Fd::Owned)
{
    if (fd_ < 0)
        return;
    buffer_.reset(new (std::nothrow) char[kEntryBufferSize]);
    // A failed allocation closes an owned descriptor and sets errno to ENOMEM, so ok() is false as
    // if the open had failed.
    if (!buffer_) {
        if (owned_)
            close(fd_);
        fd_ = -1;
        errno = ENOMEM;
    }
}

EntryReader::~EntryReader()
{
    if (fd_ >= 0 && owned_)
        close(fd_);
}

bool EntryReader::ok() const { return fd_ >= 0; }

const dirent* EntryReader::Next()
{
    // A refill comes only once every record of the last read is handed out; both counters start at
    // zero, so the first call reads.
    if (at_ == filled_) {
        ssize_t got;
        do
            got = getdents64(fd_, buffer_.get(), kEntryBufferSize);
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            // errno 0 marks the folder's end, unlike a failed read.
            if (got == 0)
                errno = 0;
            return nullptr;
        }
        filled_ = static_cast<size_t>(got);
        at_ = 0;
    }
    // The system's records are laid out as dirent64, which is dirent where
    // file offsets have 64 bits.
    static_assert(sizeof(dirent) == sizeof(dirent64) && offsetof(dirent, d_name) == offsetof(dirent64, d_name),
                  "dirent is not laid out as dirent64");
    const auto* entry = reinterpret_cast<const dirent*>(buffer_.get() + at_);
    // A zero length would never advance, and one longer than the bytes left would read past the
    // buffer.
    if (entry->d_reclen == 0 || entry->d_reclen > filled_ - at_) {
        errno = EIO;  // a record the system would never make
        return nullptr;
    }
    at_ += entry->d_reclen;
    return entry;
}
#else
namespace {

// fdopendir takes the descriptor over: a borrowed one is read through a copy.
int OwnedCopy(int fd, EntryReader::Fd ownership)
{
    if (fd < 0 || ownership == EntryReader::Fd::Owned)
        return fd;
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

EntryReader::EntryReader(int fd, Fd ownership) : fd_(OwnedCopy(fd, ownership)), owned_(true), dir_(nullptr)
{
    if (fd_ < 0)
        return;
    dir_ = fdopendir(fd_);
    if (!dir_) {
        // The code is kept because close may change errno.
        const int code = errno;
        close(fd_);
        fd_ = -1;
        errno = code;
    }
}

EntryReader::~EntryReader()
{
    if (dir_)
        closedir(dir_);
}

bool EntryReader::ok() const { return dir_ != nullptr; }

const dirent* EntryReader::Next()
{
    // readdir leaves errno alone at the end, so clearing it first lets a caller tell the end (0)
    // from a failure.
    errno = 0;
    return readdir(dir_);
}
#endif
