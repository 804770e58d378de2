// The rules for names and paths in both styles, whatever the host: what may
// become a file or folder name, and what separates the levels of a path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Names.h"

namespace {

struct NameCase {
    std::string name;
    bool safeOnPosix;
    bool safeOnWindows;
};

const NameCase kNames[] = {
    // The folder itself, its parent, separators: unsafe everywhere.
    {"", false, false},
    {".", false, false},
    {"..", false, false},
    {"a/b", false, false},
    {"a\\b", false, false},
    {"../up", false, false},
    // Plain names, dot files, dots inside.
    {"a", true, true},
    {".hidden", true, true},
    {"a.b.c", true, true},
    {"...a", true, true},
    {".a", true, true},
    {"with blank", true, true},
    // Drive and stream colons.
    {"c:", true, false},
    {"a:stream", true, false},
    // Trailing dots and blanks are dropped by Windows: "a." would be "a".
    {"a.", true, false},
    {"a ", true, false},
    {"a. .", true, false},
    {". .", true, false},
    {"...", true, false},
    {" ", true, false},
    // Device names in any case, alone, with an extension, blanks or dots.
    {"CON", true, false},
    {"con", true, false},
    {"Prn", true, false},
    {"aux.txt", true, false},
    {"NUL.tar.gz", true, false},
    {"nul .txt", true, false},
    {"COM1", true, false},
    {"com9.log", true, false},
    {"LPT1", true, false},
    {"lpt9.x", true, false},
    // Names that only start like a device, or numbers outside 1 to 9.
    {"CONSOLE", true, true},
    {"con_", true, true},
    {"xnul", true, true},
    {"NULL.txt", true, true},
    {"COM", true, true},
    {"COM0", true, true},
    {"COM10", true, true},
    {"LPT", true, true},
    {"LPTA", true, true},
    {".con", true, true},
    {"a.con", true, true},
};

}  // namespace

TEST(Names, SafeEntryNamesInEachStyle)
{
    for (const NameCase& c : kNames) {
        EXPECT_EQ(IsSafeEntryName(c.name, PathStyle::Posix), c.safeOnPosix) << '"' << c.name << '"';
        EXPECT_EQ(IsSafeEntryName(c.name, PathStyle::Windows), c.safeOnWindows) << '"' << c.name << '"';
    }
}

TEST(Names, SeparatorsInEachStyle)
{
    EXPECT_EQ(PreferredSeparator(PathStyle::Posix), '/');
    EXPECT_EQ(PreferredSeparator(PathStyle::Windows), '\\');
    struct Case {
        std::string path;
        std::string posixFolder;    // the folder part in each style
        std::string windowsFolder;
    };
    const Case cases[] = {
        {"name", "", ""},
        {"a/b", "a/", "a/"},
        {"a\\b", "", "a\\"},
        {"a\\b/c", "a\\b/", "a\\b/"},
        {"a/b\\c", "a/", "a/b\\"},
        {"C:\\x", "", "C:\\"},
        {"/", "/", "/"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const SplitPath posix = SplitAtLastSeparator(c.path, PathStyle::Posix);
        const SplitPath windows = SplitAtLastSeparator(c.path, PathStyle::Windows);
        EXPECT_EQ(posix.folder, c.posixFolder) << c.path;
        EXPECT_EQ(posix.folder + posix.name, c.path);
        EXPECT_EQ(windows.folder, c.windowsFolder) << c.path;
        EXPECT_EQ(windows.folder + windows.name, c.path);
    }
}

TEST(Names, NamesThatMayMeetInEachStyle)
{
    struct Case {
        std::vector<std::string> names;
        bool meetOnPosix;
        bool meetOnWindows;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"a.txt"}, false, false},
        {{"a.txt", "b.txt", "a.txu", "a.tx", "A"}, false, false},
        {{"a.txt", "a.txt"}, true, true},         // a repeat
        {{"x", "README.TXT", "readme.txt"}, true, true},  // case, apart in the list
        {{"ZIP", "zip"}, true, true},             // the letters' ends fold too
        {{"[", "{"}, false, false},               // neighbours of the letters in ASCII
        {{"@", "`"}, false, false},
        {{"a.", "a"}, true, true},                // trailing dots
        {{"a..", "a."}, true, true},
        {{".", ".."}, true, true},
        {{"a ", "a"}, false, true},               // trailing blanks: Windows's own
        {{"a .", "a"}, false, true},
        {{" a", "a"}, false, false},              // leading ones stay
        {{"a.b", "ab"}, false, false},
        {{"LONGNA~1.TXT"}, true, true},           // a short alias, even alone
        {{"caf\xc3\xa9"}, true, true},            // outside ASCII, even alone
        {{"longname1", "LONGNAME2", "longname"}, false, false},  // alike in the leading bytes only
        {{"longname1", "x", "LONGNAME1"}, true, true},
        {{"longname.", "LONGNAME"}, true, true},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& name : c.names)
            shown += '"' + name + "\" ";
        NamesThatMayMeet posix(PathStyle::Posix), windows(PathStyle::Windows);
        for (const std::string& name : c.names) {
            posix.Add({name});
            windows.Add({name});
        }
        EXPECT_EQ(posix.Found(), c.meetOnPosix) << shown;
        EXPECT_EQ(windows.Found(), c.meetOnWindows) << shown;
    }
}

// A member's name comes in parts: name, dot, extension. The parts make one
// name, folded and trimmed as a whole.
TEST(Names, NamesThatMayMeetJoinTheirParts)
{
    NamesThatMayMeet apart;
    apart.Add({"read", "me"});
    apart.Add({"read", ".", "me"});
    EXPECT_FALSE(apart.Found());

    NamesThatMayMeet joined;
    joined.Add({"README", ".", "TXT"});
    joined.Add({"x"});
    joined.Add({"readme.txt"});
    EXPECT_TRUE(joined.Found());

    NamesThatMayMeet trimmed;
    trimmed.Add({"a", ".", ""});
    trimmed.Add({"A"});
    EXPECT_TRUE(trimmed.Found());
}
