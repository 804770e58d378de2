// Entry names in both styles. POSIX refuses only what reaches another
// folder; Windows besides separators refuses drive and stream colons, and
// the names the system maps to devices or changes on its own.
#include "platform/Names.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameLetters(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (toupper(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return i == a.size() && b[i] == '\0';
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices in every
// folder, in any case, whatever extension follows, and with blanks before it.
bool IsDeviceName(const std::string& name)
{
    std::string base = name.substr(0, name.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (SameLetters(base, device))
            return true;
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        const std::string stem = base.substr(0, 3);
        return SameLetters(stem, "COM") || SameLetters(stem, "LPT");
    }
    return false;
}

bool IsSafeOnWindows(const std::string& name)
{
    if (name.find(':') != std::string::npos)
        return false;
    // The system drops trailing dots and blanks: "a." would be written as
    // "a", over another member, and ".." or ". ." name a folder above.
    const char last = name.back();
    if (last == '.' || last == ' ')
        return false;
    return !IsDeviceName(name);
}

}  // namespace

bool IsSafeEntryName(const std::string& name, PathStyle style)
{
    if (name.size() <= 2 && name.find_first_not_of('.') == std::string::npos)  // "", "." or ".."
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\')
            return false;
    return style == PathStyle::Posix || IsSafeOnWindows(name);
}

namespace {

// A folded name, its leading bytes compared first. Any consistent order
// serves: only equal keys must end up side by side.
struct FoldedKey {
    uint64_t head;
    std::string_view whole;

    bool operator<(const FoldedKey& o) const { return head != o.head ? head < o.head : whole < o.whole; }
    bool operator==(const FoldedKey& o) const { return head == o.head && whole == o.whole; }
};

}  // namespace

bool NamesMayMeet(const std::vector<std::string>& names, PathStyle style)
{
    // Every name's folded key goes into one buffer, sized whole so that the
    // views of it stay valid; the sort moves views, not strings.
    size_t total = 0;
    for (const std::string& name : names)
        total += name.size();
    std::string folded(total, '\0');
    std::vector<FoldedKey> keys;
    keys.reserve(names.size());
    const auto dropped = [style](char c) { return c == '.' || (c == ' ' && style == PathStyle::Windows); };
    char* out = &folded[0];
    for (const std::string& name : names) {
        char* const start = out;
        for (const char c : name) {
            if (static_cast<unsigned char>(c) >= 0x80 || c == '~')
                return true;
            *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        while (out > start && dropped(out[-1]))
            --out;
        const std::string_view key(start, static_cast<size_t>(out - start));
        keys.push_back({LeadingBytes(key), key});
    }
    // A merge sort: an archive's names, in byte order, fold into a few sorted
    // runs, on which the pivots of std::sort go bad.
    std::stable_sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}
