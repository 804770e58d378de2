// A path naming members of a package, as a user types it for one command:
// levels separated by '/' or '\' on every system (a package stores names,
// not the paths of one system), each compared with ASCII letters folded, as
// the game's platform compares names, and each holding the wildcards '*'
// (any run of bytes within the level) and '?' (one byte).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class MemberPath {
public:
    // Empty levels (separators leading, trailing or doubled) are dropped;
    // a path of separators alone, or an empty one, has no level and names
    // nothing.
    explicit MemberPath(std::string_view typed);

    size_t Levels() const { return levels_.size(); }
    // Whether a name at this level (0: the package's top) matches it.
    bool Matches(size_t level, std::string_view name) const;

private:
    std::vector<std::string> levels_;
};

// Whether name matches pattern with ASCII letters folded, '*' standing for
// any run of bytes and '?' for one byte. No byte escapes: a name holding '*'
// or '?' is matched by the wildcard itself.
bool MatchesWildcards(std::string_view pattern, std::string_view name);
