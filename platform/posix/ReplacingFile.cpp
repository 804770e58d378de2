// A save's file over POSIX descriptors: made without a name beside the file
// it replaces where the system allows, else under a temporary name, and
// renamed over that file once whole and on the disk.
#include "platform/ReplacingFile.h"
#include "platform/SystemHandles.h"
#include "platform/Folders.h"
#include "platform/Seams.h"
#include "PathAt.h"
#include "Unnamed.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

}  // namespace

ReplacingFile::Made ReplacingFile::CreateExclusive(const std::string& path)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    const int fd = openat(handle_->folder, SplitAtLastSeparator(path).name.c_str(), flags, 0666);
    if (fd < 0)
        return errno == EEXIST ? Made::Exists : Made::Failed;
    handle_->fd = fd;
    return Made::Created;
}

bool ReplacingFile::CreateTemporary(const std::string& file)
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
    CloseFile();
    return false;
}

bool ReplacingFile::ReplaceTarget()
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

bool ReplacingFile::FileToReplace(const std::string& target, std::string* file)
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

void ReplacingFile::Remove(const std::string& path)
{
    PathAt at(path);
    if (at.ok())
        unlinkat(at.dir(), at.name(), 0);
}
