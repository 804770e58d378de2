#include "MemberPath.h"

#include "util/AsciiFold.h"

namespace {

bool IsMemberSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

MemberPath::MemberPath(std::string_view typed)
{
    size_t start = 0;
    for (size_t i = 0; i <= typed.size(); ++i) {
        if (i < typed.size() && !IsMemberSeparator(typed[i]))
            continue;
        if (i > start)
            levels_.emplace_back(typed.substr(start, i - start));
        start = i + 1;
    }
}

bool MemberPath::Matches(size_t level, std::string_view name) const
{
    return level < levels_.size() && MatchesWildcards(levels_[level], name);
}

bool MatchesWildcards(std::string_view pattern, std::string_view name)
{
    // Greedy, going back only to the last '*': a later '*' can take over
    // whatever an earlier one would have taken, so the work stays within
    // the pattern's length times the name's, whatever a package's names.
    size_t p = 0;
    size_t n = 0;
    size_t starAt = std::string_view::npos;  // the pattern just past the last '*'
    size_t starTook = 0;                     // where the name stood when it was met
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = ++p;
            starTook = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt;
            n = ++starTook;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
