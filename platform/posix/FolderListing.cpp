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

#include "AtFolder.h"
#include "EntryReader.h"
#include "PathAt.h"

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

namespace {

void ListFrom(EntryReader& dir, const std::string& pattern, KindListing* folders, KindListing* files)
{
    auto ended = [&](ListingOutcome outcome) { folders->outcome = files->outcome = outcome; };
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

}  // namespace

void ListFolderAt(int at, const char* name, const std::string& pattern, KindListing* folders,
                  KindListing* files)
{
    EntryReader dir(openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC), EntryReader::Fd::Owned);
    ListFrom(dir, pattern, folders, files);
}

void ListOpenFolder(int fd, bool fromStart, const std::string& pattern, KindListing* folders,
                    KindListing* files)
{
    if (!fromStart && lseek(fd, 0, SEEK_SET) != 0) {
        folders->outcome = files->outcome = ListingOutcome::Unreadable;
        return;
    }
    EntryReader dir(fd, EntryReader::Fd::Borrowed);
    ListFrom(dir, pattern, folders, files);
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
