// Files made without a name (O_TMPFILE), named once they are whole.
#pragma once

#include <string>

// Gives the unnamed file open as fd the name `name` in folder; false with
// errno set (EEXIST when the name is taken: a link never replaces).
bool LinkUnnamed(int fd, int folder, const std::string& name);
// Whether the unnamed file fd, in folder, can be given a name by
// LinkUnnamed: false where the system refuses both ways, and the file is
// better made with a name from the start.
bool UnnamedCanBeNamed(int fd, int folder);
// Known already that no unnamed file can be given a name.
bool UnnamedNeverNamed();
