// The rule for names from an archive, on each system: what may become a file
// or folder name, and what is passed over.
#include <gtest/gtest.h>

#include <string>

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

TEST(Names, SafeEntryNamesOnThisSystem)
{
    for (const NameCase& c : kNames) {
#ifdef _WIN32
        const bool expected = c.safeOnWindows;
#else
        const bool expected = c.safeOnPosix;
#endif
        EXPECT_EQ(IsSafeEntryName(c.name), expected) << '"' << c.name << '"';
    }
}
