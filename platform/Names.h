// Which names from an archive may become the name of a file or folder.
#pragma once

#include <string>

// False for a name that could reach outside its folder, that names no entry
// of its own, or that the system would take for something else (on Windows
// a device, or another name once trailing dots and blanks are dropped).
bool IsSafeEntryName(const std::string& name);
