// Files made without a name (O_TMPFILE), named once they are whole.
#pragma once

#include <string>

// Gives the unnamed file open as fd the name `name` in folder; false with
// errno set (EEXIST when the name is taken: a link never replaces).
bool LinkUnnamed(int fd, int folder, const std::string& name);
