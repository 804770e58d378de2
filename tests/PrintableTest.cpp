/*
 * Table-driven checks of two text helpers. Printable is expected to write the table's control
 * bytes (0x01 to 0x1f and 0x7f) as a backslash and three octal digits and to keep every other
 * byte, with NeedsEscape agreeing row by row. ExtractionTarget adds the style's separator unless
 * the text is empty or already ends in one: on Windows either slash counts, on POSIX only '/'.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/FolderPaths.h"
#include "util/Printable.h"

namespace {

TEST(Printable, ControlBytesBecomeOctalEscapes)
{
    struct Row {
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        {"plain name.txt", "plain name.txt"},
        {"", ""},
        {"\x01", "\\001"},
        {"a\x1b]0;t\x07", "a\\033]0;t\\007"},
        {"l\nc\rb\bt\t", "l\\012c\\015b\\010t\\011"},
        {"\x1f\x7f", "\\037\\177"},
        // Kept: the blank, the quote, the backslash, bytes from 0x80 up.
        {" \"\\\x80\xe9\xff", " \"\\\x80\xe9\xff"},
        // A zero byte is kept, so "%s" still ends the text there.
        {std::string("a\0\x1b", 3), std::string("a\0\\033", 6)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Printable(row.text), row.shown);
        // The expected flag comes from the table itself, so a row whose shown text equals its
        // input, such as the empty one, demands false.
        EXPECT_EQ(NeedsEscape(row.text), row.text != row.shown);
    }
}

TEST(FolderPaths, ExtractionTargetEndsWithASeparator)
{
    struct Row {
        PathStyle style;
        const char* typed;
        const char* target;
    };
    const Row rows[] = {
        {PathStyle::Posix, "out", "out/"},
        {PathStyle::Posix, "out/", "out/"},
        {PathStyle::Posix, "a/b", "a/b/"},
        {PathStyle::Posix, "out\\", "out\\/"},  // not a separator here
        {PathStyle::Posix, "", ""},
        {PathStyle::Windows, "out", "out\\"},
        {PathStyle::Windows, "out\\", "out\\"},
        {PathStyle::Windows, "out/", "out/"},
        {PathStyle::Windows, "C:", "C:\\"},
        {PathStyle::Windows, "", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ExtractionTarget(row.typed, row.style), row.target) << row.typed;
}

}  // namespace
