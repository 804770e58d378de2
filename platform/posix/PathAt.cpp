// Paths longer than the system takes are looked up one folder at a time,
// each opened from the one above; shorter ones go to the system whole.
#include "PathAt.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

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

std::atomic<unsigned long> lookups{0};

}  // namespace

unsigned long PathAt::Lookups() { return lookups.load(std::memory_order_relaxed); }

PathAt::PathAt(const std::string& path)
{
    lookups.fetch_add(1, std::memory_order_relaxed);
    const size_t length = FolderLengthOf(path);
    if (path.size() < PATH_MAX || length == 0) {
        dir_ = AT_FDCWD;
        name_ = path;
        ok_ = true;
        return;
    }
    name_.assign(path, length, std::string::npos);
    int fd = AT_FDCWD;
    size_t pos = 0;
    if (path[0] == '/') {
        fd = open("/", kPassThroughFolder);
        pos = 1;
    }
    while (fd != -1 && pos < length) {
        const size_t slash = path.find('/', pos);
        if (slash == pos) {  // "a//b" names "a/b"
            ++pos;
            continue;
        }
        const std::string name = path.substr(pos, slash - pos);
        const int next = openat(fd, name.c_str(), kPassThroughFolder);
        if (fd != AT_FDCWD) {
            const int code = errno;
            close(fd);
            errno = code;
        }
        fd = next;
        pos = slash + 1;
    }
    dir_ = fd;
    ok_ = fd != -1;
}

PathAt::~PathAt()
{
    if (dir_ >= 0) {
        const int saved = errno;
        close(dir_);
        errno = saved;
    }
}
