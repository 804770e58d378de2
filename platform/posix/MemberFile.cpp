// An extracted member's file: made without a name in its folder, or under a
// temporary name where the file system refuses that, and put in its place
// only once it is whole.
#include "platform/MemberFile.h"
#include "platform/Folders.h"
#include "platform/Seams.h"
#include "platform/Signals.h"
#include "platform/SystemHandles.h"
#include "Unnamed.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bits a file made with 0666 gets, read before any thread starts: the
// mask can only be read by setting it. (Where a folder's default ACL gives
// other bits, the old file's are kept only where they differ from these.)
const mode_t kNewFileMode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}();

}  // namespace

bool MakingMembersLocksTheirFolder()
{
#ifdef O_TMPFILE
    return seams::refuseUnnamedMembers || UnnamedNeverNamed();
#else
    return true;
#endif
}

bool MemberFile::MakeTemporary()
{
    const int dir = folder_->handle().fd;
    handle_ = std::make_unique<Handle>();
#ifdef O_TMPFILE
    // Nothing stands at any name until the commit: a run ended in any way,
    // even by SIGKILL, leaves nothing to remove.
    // Where the system cannot link it afterwards, it is named from the start.
    if (!seams::refuseUnnamedMembers && !UnnamedNeverNamed()) {
        handle_->fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (handle_->fd >= 0) {
            if (UnnamedCanBeNamed(handle_->fd, dir)) {
                handle_->unnamed = true;
                return true;
            }
            close(handle_->fd);
            handle_->fd = -1;
        }
    }
#endif
    return NameTemporary([&](const std::string& temp) {
        handle_->fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (handle_->fd >= 0)
            return Made::Created;
        if (errno == EEXIST)
            return Made::Exists;
        NoteFailure();
        return Made::Failed;
    });
}

// A link never replaces a name: the whole member gets a temporary one beside
// its place, renamed over it at once. A signal that comes meanwhile waits
// for both calls (or is put off on the main thread), so the name is never
// left behind and needs no slot: no descriptor more than a fresh place
// takes, and so no limit on open files at which replacing an extraction
// fails where writing it fresh succeeds.
bool MemberFile::ReplaceByUnnamed(int fd)
{
    const int dir = folder_->handle().fd;
    const auto linkAndRename = [&](const std::string& temp) {
        if (!LinkUnnamed(fd, dir, temp)) {
            if (errno == EEXIST)
                return Made::Exists;
            NoteFailure();
            return Made::Failed;
        }
        if (seams::betweenLinkAndRename)
            seams::betweenLinkAndRename(temp);
        if (renameat(dir, temp.c_str(), dir, name_.c_str()) != 0) {
            NoteFailure();
            unlinkat(dir, temp.c_str(), 0);
            return Made::Failed;
        }
        return Made::Created;
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Made made = MakeInSignalWindow(TemporaryNameFor(name_), linkAndRename);
        if (made != Made::Exists)
            return made == Made::Created;
    }
    return false;
}

MemberFile::Placed MemberFile::PutInPlace(InputFile* /*reading*/,
                                          const std::function<bool(const FileId&)>& keep)
{
    // A file being read keeps its bytes through its open descriptor however
    // its name is replaced.
    Handle& handle = *handle_;
    const int dir = folder_->handle().fd;
    const char* name = name_.c_str();
    if (handle.unnamed && !folder_->HadName(name_)) {
        if (LinkUnnamed(handle.fd, dir, name_))
            return Placed::Done;  // a fresh place: one call
        if (errno != EEXIST) {
            NoteFailure();
            return Placed::Failed;
        }
    }
    // The place is taken: what stands there is replaced by a rename, never
    // opened, so a link, a FIFO, a device or a file with other names gets
    // nothing written through it.
    struct stat there;
    if (fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(there.st_mode))
            return Placed::Refused;
        if (S_ISREG(there.st_mode)) {
            FileId id;
            id.volume = static_cast<uint64_t>(there.st_dev);
            id.index = static_cast<uint64_t>(there.st_ino);
            if (keep && there.st_nlink == 1 && keep(id))
                return Placed::Refused;
            // The permission bits only: set-user-ID and set-group-ID would
            // give the archive's bytes the rights of the old file's owner.
            // Most often they are what the new file has already.
            if ((there.st_mode & 0777) != kNewFileMode)
                fchmod(handle.fd, there.st_mode & 0777);
        }
    } else if (errno != ENOENT) {
        return Placed::Failed;
    }
    if (handle.unnamed)
        return ReplaceByUnnamed(handle.fd) ? Placed::Done : Placed::Failed;
    if (renameat(dir, temp_.c_str(), dir, name) != 0) {
        NoteFailure();
        return Placed::Failed;
    }
    // A signal from here on finds the temporary name gone: nothing to remove.
    temp_.clear();
    DontRemoveFileOnSignal(slot_);
    return Placed::Done;
}

void MemberFile::RemoveTemporaryName()
{
    if (!temp_.empty()) {
        unlinkat(folder_->handle().fd, temp_.c_str(), 0);
        DontRemoveFileOnSignal(slot_);
        temp_.clear();
    }
}

bool MemberFile::GetId(FileId* id) const
{
    struct stat info;
    if (!handle_ || fstat(handle_->fd, &info) != 0)
        return false;
    id->volume = static_cast<uint64_t>(info.st_dev);
    id->index = static_cast<uint64_t>(info.st_ino);
    return true;
}
