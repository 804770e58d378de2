// Paths for the *at calls. A path the system takes whole goes to it whole;
// a longer one is taken apart, each folder on the way opened relative to the
// one above it, so that no call sees more than the system's limit.
#pragma once

#include <fcntl.h>
#include <string>

// How a folder is opened to look names up below it: only the right to pass
// through, as a lookup of the whole path asks.
#ifdef O_PATH
constexpr int kPassThroughFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kPassThroughFolder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The folder a path lies in, and the name to look up there. Owns what it
// opens and shares nothing with other PathAt objects.
class PathAt {
public:
    explicit PathAt(const std::string& path);
    ~PathAt();  // keeps errno as it was
    PathAt(const PathAt&) = delete;
    PathAt& operator=(const PathAt&) = delete;

    // False when a folder on the way cannot be opened; errno tells why.
    bool ok() const { return ok_; }
    // The folder's descriptor: AT_FDCWD when name() is the whole path (or a
    // bare name), otherwise a folder of this object's own.
    int dir() const { return dir_; }
    // The name to look up in dir(), trailing separators kept, so that every
    // call means what it would mean on the whole path.
    const char* name() const { return name_.c_str(); }

    // How many paths were looked up from their start so far, in any
    // thread: a test tells by it that a walk looks up each entry in its
    // folder, not along its whole path again.
    static unsigned long Lookups();

private:
    bool ok_ = false;
    int dir_ = -1;
    std::string name_;
};
