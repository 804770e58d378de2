#include "Printable.h"

namespace {

bool IsControl(unsigned char c) { return (c >= 0x01 && c <= 0x1F) || c == 0x7F; }

}  // namespace

bool NeedsEscape(std::string_view text)
{
    for (const char c : text)
        if (IsControl(static_cast<unsigned char>(c)))
            return true;
    return false;
}

std::string Printable(std::string_view text)
{
    if (!NeedsEscape(text))
        return std::string(text);
    std::string shown;
    shown.reserve(text.size() + 8);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!IsControl(byte)) {
            shown += c;
            continue;
        }
        shown += '\\';
        shown += static_cast<char>('0' + (byte >> 6));
        shown += static_cast<char>('0' + ((byte >> 3) & 7));
        shown += static_cast<char>('0' + (byte & 7));
    }
    return shown;
}
