// What a folder import checks of each entry it lists before packing it: a
// name that comes back from the archive unchanged, a size that the
// package's 32-bit fields hold, a depth that the reader follows. Each check
// tells why it refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FileMeasurer.h"
#include "REZFormat.h"

// A listed file name split at its last dot: "a.b.c" gives "a.b" and "c",
// "README" an empty extension, "x." the name "x" and an empty extension.
struct SplitName {
    std::string name;
    std::string extension;
};
SplitName SplitFileName(const std::string& fullName);

// Whether the file fullName, listed in folderPath and split as `split`,
// comes back from the archive unchanged.
bool StorableFileName(const std::string& fullName, const SplitName& split, const std::string& folderPath);
// Whether the folder `name`, at `path`, comes back from the archive unchanged.
bool StorableFolderName(const std::string& name, const std::string& path);

// Whether the listed file folderPath + fullName, as measured, is one a REZ
// package can hold; tells why not.
bool Storable(const FileMeasurer::Measured& measured, const std::string& folderPath, const std::string& fullName);

// Whether a folder at `depth` below the top, holding anything or not, is one
// the reader follows down to; tells why not.
bool ReadableAtDepth(size_t depth, bool holdsAnything, const std::string& folderPath);

// What the walk has found so far, beyond the tree itself.
struct Tally {
    // The size of the package the tree makes, in 64 bits so that no tree
    // wraps it: header, contents and every entry's element.
    uint64_t packageSize = rez::kHeaderSize;
    // Names that would not come back are all told before the import fails.
    bool namesRefused = false;
    // Only a tree with contents becomes a package; a view-only one is never
    // written.
    bool limited = true;

    // Adds the share of the entry `name` in folderPath to the package;
    // false (with a message) once the package would pass what its 32-bit
    // offsets reach. Stopping there bounds the memory and time of any tree,
    // links and copies included.
    bool Add(uint64_t bytes, const std::string& folderPath, const std::string& name);
};
