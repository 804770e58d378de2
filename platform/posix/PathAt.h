// Paths taken apart for the *at calls: each folder on the way is opened
// relative to the one above it, so that no call sees more than one name and a
// path may be longer than the system's limit.
#pragma once

#include <string>

// The folder a path lies in, opened, and the path's last name. While a
// FolderWalk lives, the folders of the last path resolved stay open for the
// next one; otherwise they are closed when this goes.
class PathAt {
public:
    explicit PathAt(const std::string& path);
    ~PathAt();  // keeps errno as it was
    PathAt(const PathAt&) = delete;
    PathAt& operator=(const PathAt&) = delete;

    // False when a folder on the way cannot be opened; errno tells why.
    bool ok() const { return ok_; }
    // The folder's descriptor (AT_FDCWD for a bare name); valid until the
    // next PathAt is made.
    int dir() const { return dir_; }
    // The last name, trailing separators kept, so that every call means what
    // it would mean on the whole path.
    const char* name() const { return name_.c_str(); }
    // The last name without trailing separators, for calls that must not
    // follow a link in that place.
    std::string bareName() const;

private:
    bool ok_ = false;
    int dir_ = -1;
    std::string name_;
};
