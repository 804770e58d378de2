// Names and paths as they may safely reach a terminal.
#pragma once

#include <string>
#include <string_view>

// The text with each control byte (0x01-0x1F and 0x7F) shown as a backslash
// and three octal digits, ESC as \033: a name from an archive or a folder
// must not move the cursor, retitle the window or forge a line of output.
// Every other byte, a zero byte included, is kept as it is.
std::string Printable(std::string_view text);

// Whether Printable would change the text.
bool NeedsEscape(std::string_view text);
