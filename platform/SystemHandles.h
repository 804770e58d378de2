// The system's handle behind an open file, for the platform's own sources:
// the shared output code needs the type whole, each system fills it in.
#pragma once

#include "platform/Files.h"
#include "platform/FileWriter.h"
#include "platform/Folders.h"

#ifdef _WIN32
#include <shared_mutex>
#include <windows.h>

struct InputFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    // Held shared by reads, which workers make at once, and alone while an
    // export that writes over its own archive swaps the file for a copy.
    std::shared_mutex swap;
};
struct FileWriter::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool marked = false;  // a temporary file the system deletes when closed
};
// The open folder keeps it in place (it is shared for anything but deletion,
// so it can be neither moved nor removed); names below it are looked up
// along its full path, which then leads to it.
struct OpenFolder::Handle {
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::wstring path;  // long form, ending in a separator
};
#else
#include <vector>

struct InputFile::Handle {
    int fd = -1;
};
struct FileWriter::Handle {
    int fd = -1;
    int folder = -1;       // a save's folder, for the commit's calls
    bool unnamed = false;  // a temporary file without a name yet
};
struct OpenFolder::Handle {
    int fd = -1;
    bool unread = false;  // opened for reading too, its entries not read yet
    std::vector<size_t> present;  // the noted names' hashes, sorted
};
#endif
