// Folder listings over the system's own entry reading, with the wildcard's
// last component matched the way a Windows file search matches it ("*" and
// "?", a leading dot not special).
#include "platform/FolderListing.h"
#include "platform/Folders.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <new>

#include "AtFolder.h"
#include "PathAt.h"

// glibc on Linux hands out the system's own entry records.
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 30)
#define REZ_RAW_ENTRIES 1
#endif

namespace {

// "*" matches any run of bytes, "?" exactly one. Iterative, with one point to
// come back to, so a pattern of many stars costs no deep recursion.
bool Matches(const char* pattern, const char* name)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// A folder's entries, read from a descriptor it owns. With glibc on Linux
// straight from the system, 32 KiB of entries a call: fdopendir would first
// check the descriptor with three calls of its own, made for every folder.
class EntryReader {
public:
    // Takes over fd, which is closed whatever happens.
    explicit EntryReader(int fd);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    bool ok() const;
    int fd() const { return fd_; }
    // The next entry; null both at the end and on a failure, errno 0 at the end.
    const dirent* Next();

private:
    int fd_;
#ifdef REZ_RAW_ENTRIES
    std::unique_ptr<char[]> buffer_;
    size_t filled_ = 0;
    size_t at_ = 0;
#else
    DIR* dir_;
#endif
};

#ifdef REZ_RAW_ENTRIES
constexpr size_t kEntryBufferSize = 32 * 1024;

EntryReader::EntryReader(int fd) : fd_(fd)
{
    if (fd_ < 0)
        return;
    buffer_.reset(new (std::nothrow) char[kEntryBufferSize]);
    if (!buffer_) {
        close(fd_);
        fd_ = -1;
        errno = ENOMEM;
    }
}

EntryReader::~EntryReader()
{
    if (fd_ >= 0)
        close(fd_);
}

bool EntryReader::ok() const { return fd_ >= 0; }

const dirent* EntryReader::Next()
{
    if (at_ == filled_) {
        ssize_t got;
        do
            got = getdents64(fd_, buffer_.get(), kEntryBufferSize);
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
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
    if (entry->d_reclen == 0 || entry->d_reclen > filled_ - at_) {
        errno = EIO;  // a record the system would never make
        return nullptr;
    }
    at_ += entry->d_reclen;
    return entry;
}
#else
EntryReader::EntryReader(int fd) : fd_(fd), dir_(fd < 0 ? nullptr : fdopendir(fd))
{
    if (fd >= 0 && !dir_) {
        const int code = errno;
        close(fd);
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
    errno = 0;
    return readdir(dir_);
}
#endif

// The kind of an entry, following links; false for anything else (FIFOs,
// sockets, devices, dangling links).
bool KindOf(int dirFd, const dirent* entry, EntryKind* kind)
{
#ifdef DT_DIR
    // Most file systems tell the type in the entry: no stat needed then.
    if (entry->d_type == DT_DIR) {
        *kind = EntryKind::Folder;
        return true;
    }
    if (entry->d_type == DT_REG) {
        *kind = EntryKind::File;
        return true;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
#endif
    struct stat info;
    if (fstatat(dirFd, entry->d_name, &info, 0) != 0)
        return false;
    if (S_ISDIR(info.st_mode)) {
        *kind = EntryKind::Folder;
        return true;
    }
    if (S_ISREG(info.st_mode)) {
        *kind = EntryKind::File;
        return true;
    }
    return false;
}

}  // namespace

void ListFolderAt(int at, const char* name, const std::string& pattern, KindListing* folders,
                  KindListing* files)
{
    auto ended = [&](ListingOutcome outcome) { folders->outcome = files->outcome = outcome; };
    EntryReader dir(openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok())
        return ended(errno == ENOENT || errno == ENOTDIR ? ListingOutcome::Missing : ListingOutcome::Unreadable);
    const int dirFd = dir.fd();
    for (;;) {
        const dirent* entry = dir.Next();
        if (!entry)
            return ended(errno == 0 ? ListingOutcome::Listed : ListingOutcome::Unreadable);
        const char* entryName = entry->d_name;
        if (entryName[0] == '.' && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0')))
            continue;
        if (!Matches(pattern.c_str(), entryName))
            continue;
        EntryKind found;
        if (KindOf(dirFd, entry, &found))
            (found == EntryKind::Folder ? folders : files)->names.emplace_back(entryName);
    }
}

void ListFolderEntries(const std::string& wildcard, KindListing* folders, KindListing* files)
{
    // A wildcard without a folder part stands for the current folder.
    const SplitPath split = SplitAtLastSeparator(wildcard);
    // Opened as "folder/.", so that the folder itself joins the open ones
    // and the files read next are found in it at once.
    PathAt at(split.folder + ".");
    if (!at.ok()) {
        folders->outcome = files->outcome =
            errno == ENOENT || errno == ENOTDIR ? ListingOutcome::Missing : ListingOutcome::Unreadable;
        return;
    }
    ListFolderAt(at.dir(), at.name(), split.name, folders, files);
}
