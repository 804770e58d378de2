// The system's handle behind an open file, for the platform's own sources:
// the shared output code needs the type whole, each system fills it in.
#pragma once

#include "platform/Files.h"

#ifdef _WIN32
#include <windows.h>

struct InputFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};
struct OutputFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};
#else
struct InputFile::Handle {
    int fd = -1;
};
struct OutputFile::Handle {
    int fd = -1;
};
#endif
