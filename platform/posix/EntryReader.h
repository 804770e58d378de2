// A folder's entries read from its descriptor, for the listings and for the
// names an extraction notes in a folder it finds.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <memory>

// glibc on Linux hands out the system's own entry records.
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 30)
#define REZ_RAW_ENTRIES 1
#endif

// The folder `name` in dir opened for reading its entries where its rights
// allow, else only to pass through (*listable then false); flags: more of
// open's flags. -1 when neither opens, errno telling why.
int OpenListableFolder(int dir, const char* name, int flags, bool* listable);

// With glibc on Linux straight from the system, 32 KiB of entries a call:
// fdopendir would first check the descriptor with three calls of its own,
// made for every folder.
class EntryReader {
public:
    // Reads on from where fd stands (its start, when just opened). An owned
    // fd is closed whatever happens; a borrowed one is left open.
    enum class Fd { Owned, Borrowed };
    EntryReader(int fd, Fd ownership);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    bool ok() const;
    int fd() const { return fd_; }
    // The next entry; null both at the end and on a failure, errno 0 at the end.
    const dirent* Next();

private:
    int fd_;
    bool owned_;
#ifdef REZ_RAW_ENTRIES
    std::unique_ptr<char[]> buffer_;
    size_t filled_ = 0;
    size_t at_ = 0;
#else
    DIR* dir_;
#endif
};
