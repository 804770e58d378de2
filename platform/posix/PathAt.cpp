// The folders on the way to a path, opened one name at a time from the one
// above, and kept open while a walk lasts: the walks are depth-first, so the
// next path nearly always extends the last one or shares most of it, and each
// file then costs one lookup in a folder already open.
#include "PathAt.h"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/Folders.h"

namespace {

// A deep tree must not use up the descriptors: the deepest folders of the
// last path stay open, the ones above are opened again when a path needs
// them.
constexpr size_t kMaxOpenFolders = 64;

#ifdef O_PATH
// Enough to look names up below it, and asks only for the right to pass
// through the folder, as a lookup of the whole path would.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

class FolderCache {
public:
    ~FolderCache() { Clear(); }

    // The open folder for the first `length` bytes of path (none, or up to
    // a '/'), or -1 with errno set. Valid until the next call or Clear().
    int Open(const std::string& path, size_t length);
    void Clear()
    {
        for (const Level& level : levels_)
            close(level.fd);
        levels_.clear();
        path_.clear();
    }

    int walks = 0;

private:
    // path_.substr(0, end) is the folder open as fd: each level's prefix
    // extends the one before, and the deepest is the last folder asked for.
    struct Level {
        size_t end;
        int fd;
    };
    std::string path_;
    std::vector<Level> levels_;
};

int FolderCache::Open(const std::string& path, size_t length)
{
    // Keep the levels that lead to this folder too.
    while (!levels_.empty()) {
        const size_t end = levels_.back().end;
        if (end <= length && path.compare(0, end, path_, 0, end) == 0)
            break;
        close(levels_.back().fd);
        levels_.pop_back();
    }
    path_.assign(path, 0, length);
    const std::string& folder = path_;
    int fd = AT_FDCWD;
    size_t pos = 0;
    if (!levels_.empty()) {
        fd = levels_.back().fd;
        pos = levels_.back().end;
    } else if (!folder.empty() && folder[0] == '/') {
        fd = open("/", kFolderFlags);
        if (fd < 0)
            return -1;
        levels_.push_back({1, fd});
        pos = 1;
    }
    while (pos < folder.size()) {
        const size_t slash = folder.find('/', pos);
        assert(slash != std::string::npos);  // a folder part ends with its separator
        if (slash == pos) {  // "a//b" names "a/b"
            ++pos;
            continue;
        }
        const std::string name = folder.substr(pos, slash - pos);
        const int next = openat(fd, name.c_str(), kFolderFlags);
        if (next < 0)
            return -1;
        levels_.push_back({slash + 1, next});
        if (levels_.size() > kMaxOpenFolders) {
            close(levels_.front().fd);
            levels_.erase(levels_.begin());
        }
        fd = next;
        pos = slash + 1;
    }
    return fd;
}

FolderCache& Cache()
{
    static FolderCache cache;
    return cache;
}

}  // namespace

namespace {

// The length of the folder part: up to the separator before the last name,
// which keeps its trailing separators ("a/b/" is "a/" and "b/").
size_t FolderLengthOf(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return 0;  // "", "/" and "///" are names of their own
    const size_t slash = path.rfind('/', end - 1);
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

PathAt::PathAt(const std::string& path)
{
    const size_t length = FolderLengthOf(path);
    name_.assign(path, length, std::string::npos);
    dir_ = Cache().Open(path, length);
    ok_ = dir_ != -1;
}

PathAt::~PathAt()
{
    if (Cache().walks == 0) {
        const int saved = errno;
        Cache().Clear();
        errno = saved;
    }
}

std::string PathAt::bareName() const
{
    size_t end = name_.size();
    while (end > 1 && name_[end - 1] == '/')
        --end;
    return name_.substr(0, end);
}

FolderWalk::FolderWalk() { ++Cache().walks; }

FolderWalk::~FolderWalk()
{
    if (--Cache().walks == 0)
        Cache().Clear();
}
