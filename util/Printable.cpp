/*
 * Copies the text, turning each control byte into a backslash and three octal digits; text without
 * any control byte is returned unchanged.
 */
#include "Printable.h"

std::string Printable(std::string_view text)
{
    if (!NeedsEscape(text))
        return std::string(text);
    std::string shown;
    shown.reserve(text.size() + 8);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!IsControlByte(byte)) {
            shown += c;
            continue;
        }
        shown += '\\';
        // High to low octal digits: ESC, 27, gives 27>>6=0, (27>>3)&7=3, 27&7=3, so "\033".
        shown += static_cast<char>('0' + (byte >> 6));
        shown += static_cast<char>('0' + ((byte >> 3) & 7));
        shown += static_cast<char>('0' + (byte & 7));
    }
    return shown;
}
