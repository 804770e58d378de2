// Paths for the wide-character calls. The program's paths and names are bytes
// in the ANSI code page, as they were given and as archives store them; the
// system is asked with the whole path behind the "\\?\" prefix, which lifts
// the 260-character limit of the ANSI calls.
#pragma once

#include <string>

// The full wide path for path: relative to the current folder, separators of
// either kind, "." and ".." taken out, then "\\?\" (or "\\?\UNC\") put in
// front. Device paths ("\\.\...", and what the system makes of "NUL" or
// "CON") keep the form the system gave them.
std::wstring WidePath(const std::string& path);

// A name (or a relative path) in wide characters, as it is: for joining to
// a wide path that is already whole.
std::wstring WideName(const std::string& name);

// True when the wide path names a device (a pipe, "NUL", "COM1", ...), not a
// file on a volume.
bool IsDevicePath(const std::wstring& wide);

// A wide name or path in the ANSI code page. False when a character of it
// has no place there; narrow then shows it the way the code page comes
// nearest ("?").
bool NarrowName(const std::wstring& wide, std::string* narrow);
