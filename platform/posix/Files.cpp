// Input and output files over POSIX descriptors: positioned reads, buffered
// writes, copies made by the kernel, and outputs that replace their target
// only when whole. Paths are opened through their folders, one name at a time.
#include "platform/Files.h"
#include "platform/SystemHandles.h"
#include "platform/Folders.h"
#include "platform/Seams.h"
#include "AtFolder.h"
#include "PathAt.h"
#include "Unnamed.h"

#include <atomic>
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

FileStamp StampOf(const struct stat& info)
{
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.id = static_cast<uint64_t>(info.st_ino);
    stamp.regular = S_ISREG(info.st_mode);
    return stamp;
}

// As many links in a row as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

bool ReadLink(int dir, const char* name, size_t sizeHint, std::string* to)
{
    std::string buffer(sizeHint > 0 ? sizeHint + 1 : 256, '\0');
    for (;;) {
        const ssize_t n = readlinkat(dir, name, &buffer[0], buffer.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            to->assign(buffer, 0, static_cast<size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);  // may have been cut: once more, larger
    }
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

OutputFile::Made OutputFile::CreateExclusive(const std::string& path)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    const int fd = openat(handle_->folder, SplitAtLastSeparator(path).name.c_str(), flags, 0666);
    if (fd < 0)
        return errno == EEXIST ? Made::Exists : Made::Failed;
    handle_->fd = fd;
    return Made::Created;
}

namespace {

// The folder that holds path, opened for the calls made in it and its sync.
int OpenFolderOf(const std::string& path)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const std::string folder = SplitAtLastSeparator(path).folder;
    if (folder.empty())
        return open(".", flags);
    PathAt at(folder);
    return at.ok() ? openat(at.dir(), at.name(), flags) : -1;
}

}  // namespace

bool OutputFile::CreateTemporary(const std::string& file)
{
    handle_ = std::make_unique<Handle>();
    handle_->folder = OpenFolderOf(file);
    if (handle_->folder < 0) {
        handle_.reset();
        return false;
    }
#ifdef O_TMPFILE
    // Without a name until it is whole, so that a run ended in any way, even
    // by SIGKILL or a power cut, leaves nothing behind. File systems without
    // it refuse the flag, and the file is named as before.
    // Where the system gives such a file no name afterwards (no way to link
    // it), it is named from the start too.
    handle_->fd = seams::refuseUnnamedFiles || UnnamedNeverNamed()
                      ? -1
                      : openat(handle_->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (handle_->fd >= 0) {
        if (UnnamedCanBeNamed(handle_->fd, handle_->folder)) {
            handle_->unnamed = true;
            return true;
        }
        close(handle_->fd);
        handle_->fd = -1;
    }
#endif
    if (NameTemporary(file, [&](const std::string& temp) { return CreateExclusive(temp); }))
        return true;
    CloseSystemHandle();
    handle_.reset();
    return false;
}

namespace {

// The new archive takes the mode, owner and group of the file it replaces.
// An owner or group that we may not give is left as made: only root gives
// files away, and a group must be one of ours.
void TakeModeAndOwner(int fd, int folder, const std::string& name)
{
    struct stat old;
    if (fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode))
        return;
    struct stat now;
    if (fstat(fd, &now) != 0)
        return;
    // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    fchmod(fd, old.st_mode & 07777);
}

// Set once the link through /proc worked where the descriptor's own was
// refused: the folder is there, so the refusal is the system's, and later
// links go through /proc at once.
std::atomic<bool> descriptorLinkRefused{false};

// Whether an unnamed file can be given a name here at all, as the system
// answered once: 0 not asked yet, 1 yes, -1 no.
std::atomic<int> unnamedNamed{0};

}  // namespace

// Links an unnamed file into its folder. By its descriptor first: allowed to
// the one who opened it from Linux 6.10 on (before, only with
// CAP_DAC_READ_SEARCH), and a lookup of /proc/self/fd/N cheaper. Through
// /proc where that is refused, which needs no privilege but /proc.
bool LinkUnnamed(int fd, int folder, const std::string& name)
{
    bool triedDescriptor = false;
#ifdef AT_EMPTY_PATH
    if (!seams::refuseDescriptorLink && !descriptorLinkRefused.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT)
            return false;
        triedDescriptor = true;
    }
#endif
    if (seams::refuseProcLink) {
        errno = ENOENT;
        return false;
    }
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const bool linked = linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    // A name found taken tells that this way links as well as a link made.
    if (triedDescriptor && (linked || errno == EEXIST))
        descriptorLinkRefused.store(true, std::memory_order_relaxed);
    return linked;
}

// A link to "." is asked for: a name every folder holds, so a way that is
// allowed answers EEXIST and makes nothing, and a way refused answers as for
// any name. Only a refusal is kept for the run (the answer to any other
// failure may lie with the folder); where a test takes ways away, nothing is.
bool UnnamedCanBeNamed(int fd, int folder)
{
    const bool seamed = seams::refuseDescriptorLink || seams::refuseProcLink;
    const int known = seamed ? 0 : unnamedNamed.load(std::memory_order_relaxed);
    if (known != 0)
        return known > 0;
    const bool can = !LinkUnnamed(fd, folder, ".") && errno == EEXIST;
    const bool refused = !can && (errno == ENOENT || errno == EPERM);
    if (!seamed && (can || refused))
        unnamedNamed.store(can ? 1 : -1, std::memory_order_relaxed);
    return can;
}

bool UnnamedNeverNamed()
{
    return unnamedNamed.load(std::memory_order_relaxed) < 0 ||
           (seams::refuseDescriptorLink && seams::refuseProcLink);
}

bool OutputFile::ReplaceTarget()
{
    Handle& handle = *handle_;
    // The bytes reach the disk before the new name does: a power cut then
    // leaves the earlier archive or the whole new one, never a torn one.
    if (fdatasync(handle.fd) != 0)
        return false;
    const std::string targetName = SplitAtLastSeparator(targetPath_).name;
    TakeModeAndOwner(handle.fd, handle.folder, targetName);
    if (handle.unnamed) {
        // A name of its own first: a link never replaces what stands at its
        // name, so the target is replaced by the rename below.
        const bool named = NameTemporary(targetPath_, [&](const std::string& temp) {
            if (LinkUnnamed(handle.fd, handle.folder, SplitAtLastSeparator(temp).name))
                return Made::Created;
            return errno == EEXIST ? Made::Exists : Made::Failed;
        });
        if (!named)
            return false;
        handle.unnamed = false;
    }
    const int fd = handle.fd;
    handle.fd = -1;
    if (close(fd) != 0)
        return false;
    if (renameat(handle.folder, SplitAtLastSeparator(tempPath_).name.c_str(), handle.folder,
                 targetName.c_str()) != 0)
        return false;
    // The rename reaches the disk too. A file system that cannot sync a
    // folder has the archive in place all the same.
    fsync(handle.folder);
    return true;
}

bool OutputFile::FileToReplace(const std::string& target, std::string* file)
{
    std::string path = target;
    for (int links = 0; links <= kMaxLinks; ++links) {
        PathAt at(path);
        struct stat info;
        if (!at.ok())
            return false;
        if (fstatat(at.dir(), at.name(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Nothing there: a new file, but not at the end of a link.
            if (errno != ENOENT || links > 0)
                return false;
            *file = path;
            return true;
        }
        if (S_ISLNK(info.st_mode)) {
            std::string to;
            if (!ReadLink(at.dir(), at.name(), static_cast<size_t>(info.st_size), &to) || to.empty())
                return false;
            // A relative link starts from the folder that holds it.
            path = to[0] == '/' ? to : SplitAtLastSeparator(path).folder + to;
            continue;
        }
        if (!S_ISREG(info.st_mode))
            return false;
        const int probe = openat(at.dir(), at.name(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (probe < 0)
            return false;
        close(probe);
        *file = path;
        return true;
    }
    return false;  // a loop, or more links than the system follows
}

void OutputFile::NoteFailure() { noRoom_ = errno == ENOSPC || errno == EDQUOT; }

void OutputFile::Remove(const std::string& path)
{
    PathAt at(path);
    if (at.ok())
        unlinkat(at.dir(), at.name(), 0);
}

bool OutputFile::WriteOut(const void* data, size_t n)
{
    if (member_.folder && !seams::TakeMemberRoom(n)) {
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

// Leaves a large run to the kernel, advancing from and n by what it moved;
// what is left goes through the buffer. False only when the buffer could not
// be handed over first.
bool OutputFile::KernelCopy(InputFile& in, uint64_t& from, uint64_t& n)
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

bool OutputFile::GetId(FolderId* id) const
{
    struct stat info;
    if (!handle_ || fstat(handle_->fd, &info) != 0)
        return false;
    id->volume = static_cast<uint64_t>(info.st_dev);
    id->index = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool OutputFile::CloseSystemHandle()
{
    const bool closed = handle_->fd < 0 || close(handle_->fd) == 0;
    if (handle_->folder >= 0)
        close(handle_->folder);
    return closed;
}
