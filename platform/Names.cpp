// Entry names in both styles. POSIX refuses only what reaches another
// folder; Windows besides separators refuses drive and stream colons, and
// the names the system maps to devices or changes on its own.
#include "platform/Names.h"

#include <algorithm>
#include <cctype>

#include "util/AsciiFold.h"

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

void NamesThatMayMeet::Add(std::initializer_list<std::string_view> parts)
{
    if (unsure_)
        return;
    const size_t at = folded_.size();
    for (std::string_view part : parts)
        for (const char c : part) {
            if (static_cast<unsigned char>(c) >= 0x80 || c == '~') {
                unsure_ = true;
                return;
            }
            folded_ += FoldAscii(c);
        }
    const auto dropped = [this](char c) { return c == '.' || (c == ' ' && style_ == PathStyle::Windows); };
    while (folded_.size() > at && dropped(folded_.back()))
        folded_.pop_back();
    const std::string_view name(folded_.data() + at, folded_.size() - at);
    keys_.push_back({LeadingBytes(name), static_cast<uint32_t>(at), static_cast<uint32_t>(name.size())});
}

bool NamesThatMayMeet::Found()
{
    if (unsure_)
        return true;
    const char* const text = folded_.data();
    const auto whole = [text](const Key& k) { return std::string_view(text + k.at, k.size); };
    // Any consistent order serves: only equal names must end up side by
    // side. A merge sort: an archive's names, in byte order, fold into a few
    // sorted runs, on which the pivots of std::sort go bad.
    std::stable_sort(keys_.begin(), keys_.end(), [&whole](const Key& a, const Key& b) {
        return a.head != b.head ? a.head < b.head : whole(a) < whole(b);
    });
    return std::adjacent_find(keys_.begin(), keys_.end(), [&whole](const Key& a, const Key& b) {
               return a.head == b.head && whole(a) == whole(b);
           }) != keys_.end();
}
