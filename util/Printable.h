// Names and paths as they may safely reach a terminal.
#pragma once

#include <string>
#include <string_view>

// The bytes a terminal may act on: 0x01-0x1F and 0x7F. A zero byte ends a
// printed text anyway.
constexpr bool IsControlByte(unsigned char c)
{
    return c < 0x20 ? c != 0 : c == 0x7F;
}

// The text with each control byte shown as a backslash and three octal
// digits, ESC as \033: a name from an archive or a folder must not move the
// cursor, retitle the window or forge a line of output. Every other byte, a
// zero byte included, is kept as it is.
std::string Printable(std::string_view text);

// Whether Printable would change the text. Inline: a listing asks it for
// every line.
inline bool NeedsEscape(std::string_view text)
{
    for (const char c : text)
        if (IsControlByte(static_cast<unsigned char>(c)))
            return true;
    return false;
}
