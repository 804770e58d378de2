// The rules a system sets for paths and names: its separators, and which
// names from an archive may become the name of a file or folder. Each rule
// takes the style of the system it is for, so that every host runs the
// rules of both.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

enum class PathStyle {
    Posix,
    Windows,
};

// The style of the system the program is built for: the build names it.
constexpr PathStyle kHostStyle = PathStyle::REZ_HOST_STYLE;

// The separator the program puts between the levels of a path.
constexpr char PreferredSeparator(PathStyle style)
{
    return style == PathStyle::Windows ? '\\' : '/';
}
constexpr char kPathSeparator = PreferredSeparator(kHostStyle);

// Both kinds count when a path is taken apart on Windows; elsewhere only '/'.
constexpr bool IsPathSeparator(char c, PathStyle style = kHostStyle)
{
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

// A path taken apart at its last separator: the folder part keeps the
// separator ("" when there is none), the name is what follows it.
struct SplitPath {
    std::string folder;
    std::string name;
};
inline SplitPath SplitAtLastSeparator(const std::string& path, PathStyle style = kHostStyle)
{
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathSeparator(path[i - 1], style))
            return {path.substr(0, i), path.substr(i)};
    return {std::string(), path};
}

// False for a name that could reach outside its folder, that names no entry
// of its own, or that the system would take for something else (on Windows
// a device, or another name once trailing dots and blanks are dropped). A
// backslash is refused in either style: such a name would change meaning
// on Windows.
bool IsSafeEntryName(const std::string& name, PathStyle style = kHostStyle);

// Whether the system may take two names of one folder for one file: the
// same ASCII letters in another case, trailing dots (and on Windows trailing
// blanks, which only its own layer drops), a `~` as in a short alias, or
// letters outside ASCII, which file systems fold by rules of their own. A
// POSIX system folds nothing itself, but the file systems it mounts may: FAT
// and exFAT (case, short aliases, trailing dots), case-folding ext4, macOS's.
// Exact repeats meet in both styles. Sorted, not hashed: names from an
// archive cannot make it slow. The names are added one by one, each made of
// its parts, and held folded in one buffer.
class NamesThatMayMeet {
public:
    explicit NamesThatMayMeet(PathStyle style = kHostStyle) : style_(style) {}
    // The name made of the parts one after another.
    void Add(std::initializer_list<std::string_view> parts);
    // Whether any two names added may meet.
    bool Found();

private:
    // A folded name, where it lies in the buffer (a folder's names come from
    // one package of at most 4 GiB: 32 bits reach them), its leading bytes
    // compared first.
    struct Key {
        uint64_t head;
        uint32_t at;
        uint32_t size;
    };
    PathStyle style_;
    bool unsure_ = false;  // a name that some system folds by rules of its own
    std::string folded_;
    std::vector<Key> keys_;
};

// A name's first eight bytes as one number, the first byte highest, zeros
// past its end. Two names that differ there are ordered by it as by their
// bytes (names hold no NUL), in one comparison: sorts compare it first.
inline uint64_t LeadingBytes(std::string_view name)
{
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i)
        head = head << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return head;
}
