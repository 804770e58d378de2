// Creating a folder with mkdirat, and telling folders apart by device and
// inode; every path through its folders, one name at a time.
#include "platform/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PathAt.h"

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

MakeFolderResult MakeRealFolder(const std::string& path, int* systemCode)
{
    *systemCode = 0;
    PathAt at(path);
    // The bare name: "sub/" would lead through a link in that place.
    const std::string name = at.bareName();
    if (at.ok() && mkdirat(at.dir(), name.c_str(), 0777) == 0)
        return MakeFolderResult::Created;
    if (!at.ok() || errno != EEXIST)
        return Failed(errno, systemCode);
    struct stat info;
    if (fstatat(at.dir(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Failed(errno, systemCode);
    if (S_ISDIR(info.st_mode))
        return MakeFolderResult::AlreadyExists;
    // Whatever happens now is no ordinary outcome: even EEXIST would mean
    // that something came back in between, not a folder made here.
    if (unlinkat(at.dir(), name.c_str(), 0) != 0 || mkdirat(at.dir(), name.c_str(), 0777) != 0) {
        *systemCode = errno;
        return MakeFolderResult::NotHandled;
    }
    return MakeFolderResult::Created;
}

bool GetFolderId(const std::string& path, FolderId* id)
{
    PathAt at(path);
    struct stat info;
    if (!at.ok() || fstatat(at.dir(), at.name(), &info, 0) != 0 || !S_ISDIR(info.st_mode))
        return false;
    id->volume = static_cast<uint64_t>(info.st_dev);
    id->index = static_cast<uint64_t>(info.st_ino);
    return true;
}
