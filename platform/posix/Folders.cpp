// Creating a folder with mkdirat, and telling entries apart by device and
// inode; every path through its folders, one name at a time.
#include "platform/Folders.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <new>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "AtFolder.h"
#include "EntryReader.h"
#include "PathAt.h"
#include "platform/SystemHandles.h"
#include "platform/Seams.h"

namespace {

MakeFolderResult Failed(int code, int* systemCode)
{
    *systemCode = code;
    switch (code) {
    case EEXIST:
        return MakeFolderResult::AlreadyExists;
    case ENOENT:
        return MakeFolderResult::ParentMissing;
    case ENAMETOOLONG:
    case EINVAL:
        return MakeFolderResult::InvalidName;
    default:
        return MakeFolderResult::NotHandled;
    }
}

}  // namespace

MakeFolderResult MakeFolder(const std::string& path, int* systemCode)
{
    *systemCode = 0;
    PathAt at(path);
    if (at.ok() && mkdirat(at.dir(), at.name(), 0777) == 0)
        return MakeFolderResult::Created;
    return Failed(errno, systemCode);
}

struct FolderLadder::Rung {
    int fd = -1;
    ~Rung()
    {
        if (fd >= 0)
            close(fd);
    }
};

FolderLadder::FolderLadder() = default;
FolderLadder::~FolderLadder() = default;

MakeFolderResult FolderLadder::Make(const std::string& path, size_t length, size_t above, int* systemCode)
{
    *systemCode = 0;
    if (!held_ || heldLength_ != above || above == 0) {
        // Nothing open to make it in: the whole path, once.
        held_.reset();
        const std::string level = path.substr(0, length);
        const MakeFolderResult made = MakeFolder(level, systemCode);
        if (made == MakeFolderResult::Created || made == MakeFolderResult::AlreadyExists) {
            PathAt at(level);
            const int fd = at.ok() ? openat(at.dir(), at.name(), kPassThroughFolder) : -1;
            if (fd >= 0) {
                held_ = std::make_unique<Rung>();
                held_->fd = fd;
                heldLength_ = length;
            }
        }
        return made;
    }
    const std::string name = path.substr(above, length - above);
    // "a//" names the folder "a/" that is open.
    if (name.find_first_not_of('/') == std::string::npos) {
        heldLength_ = length;
        return MakeFolderResult::AlreadyExists;
    }
    MakeFolderResult made = MakeFolderResult::Created;
    if (mkdirat(held_->fd, name.c_str(), 0777) != 0) {
        made = Failed(errno, systemCode);
        if (made != MakeFolderResult::AlreadyExists) {
            held_.reset();
            return made;
        }
    }
    const int fd = openat(held_->fd, name.c_str(), kPassThroughFolder);
    if (fd < 0) {
        held_.reset();
        return made;
    }
    close(held_->fd);
    held_->fd = fd;
    heldLength_ = length;
    return made;
}

OpenFolder::OpenFolder() = default;

OpenFolder::~OpenFolder() { Close(); }

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : handle_(std::move(other.handle_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

namespace {

// A folder held for the calls made in it, opened for reading too where its
// rights allow, so that its names are read without opening it again; only
// to pass through where they do not. flags: more of open's flags.
std::unique_ptr<OpenFolder::Handle> HoldFolder(int dir, const char* name, int flags)
{
    auto held = std::make_unique<OpenFolder::Handle>();
    held->fd = OpenListableFolder(dir, name, flags, &held->unread);
    if (held->fd < 0)
        held.reset();
    return held;
}

}  // namespace

bool OpenFolder::Open(const std::string& path)
{
    Close();
    PathAt at(path.empty() ? std::string(".") : path);
    if (at.ok())
        handle_ = HoldFolder(at.dir(), at.name(), 0);
    return handle_ != nullptr;
}

void OpenFolder::Close()
{
    if (handle_)
        close(handle_->fd);
    handle_.reset();
}

void OpenFolder::NotePresentNames(size_t most)
{
    if (!handle_)
        return;
    handle_->present.clear();
    // Read once from the held descriptor; one that only passes through (or
    // was read before) gets a listing of its own.
    const bool unread = handle_->unread;
    handle_->unread = false;
    EntryReader listing(unread ? handle_->fd : openat(handle_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                        unread ? EntryReader::Fd::Borrowed : EntryReader::Fd::Owned);
    if (!listing.ok())
        return;
    std::vector<size_t> present;
    bool whole = true;
    try {
        while (const dirent* entry = listing.Next()) {
            if (present.size() == most) {
                whole = false;
                break;
            }
            present.push_back(std::hash<std::string_view>()(entry->d_name));
        }
        whole = whole && errno == 0;
    } catch (const std::bad_alloc&) {
        whole = false;  // the names are a shortcut only
    }
    if (!whole)
        return;
    std::sort(present.begin(), present.end());
    handle_->present.swap(present);
}

bool OpenFolder::HadName(const std::string& name) const
{
    return handle_ && std::binary_search(handle_->present.begin(), handle_->present.end(),
                                         std::hash<std::string_view>()(name));
}

namespace {

bool SameObject(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

MakeFolderResult MakeRealFolder(const OpenFolder& parent, const std::string& name, int* systemCode,
                                OpenFolder* made)
{
    *systemCode = 0;
    made->Close();
    if (!parent.IsOpen()) {  // a file stands where its folder should be
        *systemCode = ENOTDIR;
        return MakeFolderResult::NotHandled;
    }
    const int dir = parent.handle().fd;
    const char* bare = name.c_str();
    bool created = mkdirat(dir, bare, 0777) == 0;
    if (!created && errno != EEXIST)
        return Failed(errno, systemCode);
    if (!created) {
        // A folder there is kept as it is, opened at once: what stands
        // there is opened only when it is a real folder, never through a
        // link. Anything else is looked at below.
        made->handle_ = HoldFolder(dir, bare, O_NOFOLLOW);
        if (made->handle_)
            return MakeFolderResult::AlreadyExists;
        if (errno != ENOTDIR && errno != ELOOP) {
            *systemCode = errno;
            return MakeFolderResult::NotHandled;
        }
    }
    struct stat there;
    if (fstatat(dir, bare, &there, AT_SYMLINK_NOFOLLOW) != 0)
        return Failed(errno, systemCode);
    if (!created && !S_ISDIR(there.st_mode)) {
        // A file of our own kind stays: what goes below it fails.
        if (S_ISREG(there.st_mode) && there.st_nlink == 1)
            return MakeFolderResult::AlreadyExists;
        if (unlinkat(dir, bare, 0) != 0 || mkdirat(dir, bare, 0777) != 0 ||
            fstatat(dir, bare, &there, AT_SYMLINK_NOFOLLOW) != 0) {
            *systemCode = errno;
            return MakeFolderResult::NotHandled;
        }
        created = true;
    }
    if (seams::afterFolderMade)
        seams::afterFolderMade(name);
    // A folder made here is opened without following a link, and only when
    // it is still the one looked at above: whatever was swapped in between
    // fails here.
    made->handle_ = HoldFolder(dir, bare, O_NOFOLLOW);
    struct stat opened;
    if (!made->handle_ || fstat(made->handle_->fd, &opened) != 0 || !SameObject(opened, there)) {
        *systemCode = made->handle_ ? ESTALE : errno;
        made->Close();
        return MakeFolderResult::NotHandled;
    }
    return created ? MakeFolderResult::Created : MakeFolderResult::AlreadyExists;
}

bool FolderIdAt(int dir, const char* name, EntryId* id)
{
    struct stat info;
    if (fstatat(dir, name, &info, 0) != 0 || !S_ISDIR(info.st_mode))
        return false;
    id->volume = static_cast<uint64_t>(info.st_dev);
    id->index = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool GetFolderId(const std::string& path, EntryId* id)
{
    PathAt at(path);
    return at.ok() && FolderIdAt(at.dir(), at.name(), id);
}

bool GetFileId(const std::string& path, EntryId* id)
{
    PathAt at(path);
    struct stat info;
    if (!at.ok() || fstatat(at.dir(), at.name(), &info, 0) != 0)
        return false;
    id->volume = static_cast<uint64_t>(info.st_dev);
    id->index = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool IsLinkAt(int dir, const char* name)
{
    struct stat info;
    return fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

bool IsLink(const std::string& path)
{
    PathAt at(path);
    return at.ok() && IsLinkAt(at.dir(), at.name());
}

bool RoomOf(const OpenFolder& folder, VolumeRoom* room)
{
    struct statvfs info;
    if (!folder.IsOpen() || fstatvfs(folder.handle().fd, &info) != 0)
        return false;
    // What any user may have: the blocks kept for root are not counted on.
    const uint64_t unit = info.f_frsize > 0 ? info.f_frsize : info.f_bsize;
    room->unit = unit > 0 ? unit : 1;
    room->free = static_cast<uint64_t>(info.f_bavail) * room->unit;
    return true;
}
