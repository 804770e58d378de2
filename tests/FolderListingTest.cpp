// The folder listings under the import: the wildcard's matching, and the
// interface that hands names out sorted by bytes, one listing at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "archive/CHGE_Wrapper.h"
#include "platform/FolderListing.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Listing(const std::string& wildcard, EntryKind kind,
                                 ListingOutcome expected = ListingOutcome::Listed)
{
    KindListing folders, files;
    ListFolderEntries(wildcard, &folders, &files);
    KindListing& asked = kind == EntryKind::Folder ? folders : files;
    EXPECT_EQ(asked.outcome, expected) << wildcard;
    std::sort(asked.names.begin(), asked.names.end());
    return asked.names;
}

}  // namespace

TEST(FolderListing, MatchesStarAndQuestionMarkWithLeadingDotsNotSpecial)
{
    ScratchDir dir;
    for (const char* name : {"abc", "abd", "ab", ".hidden", "xabc"})
        WriteFileBytes(dir.Path(name), "");
    fs::create_directory(dir.Path("abdir"));
    using V = std::vector<std::string>;
    EXPECT_EQ(Listing(dir.Path("*"), EntryKind::File), (V{".hidden", "ab", "abc", "abd", "xabc"}));
    EXPECT_EQ(Listing(dir.Path("*"), EntryKind::Folder), (V{"abdir"}));
    EXPECT_EQ(Listing(dir.Path("ab?"), EntryKind::File), (V{"abc", "abd"}));
    EXPECT_EQ(Listing(dir.Path("ab*"), EntryKind::File), (V{"ab", "abc", "abd"}));
    EXPECT_EQ(Listing(dir.Path("*c"), EntryKind::File), (V{"abc", "xabc"}));
    EXPECT_EQ(Listing(dir.Path("*a*b*c*"), EntryKind::File), (V{"abc", "xabc"}));
    EXPECT_EQ(Listing(dir.Path(".*"), EntryKind::File), (V{".hidden"}));
    EXPECT_EQ(Listing(dir.Path("missing/*"), EntryKind::File, ListingOutcome::Missing), V{});
    EXPECT_EQ(Listing(dir.Path("abc/*"), EntryKind::File, ListingOutcome::Missing), V{});  // a file
}

// A folder whose entries take several reads of the system's entry records
// (their buffer holds 32 KiB): each entry comes once, none is lost between
// two reads.
TEST(FolderListing, ListsAFolderLargerThanOneReadWhole)
{
    ScratchDir dir;
    std::vector<std::string> expected;
    for (int i = 0; i < 1500; ++i) {
        expected.push_back("entry-with-a-longer-name-" + std::to_string(i));
        WriteFileBytes(dir.Path(expected.back()), "");
    }
    fs::create_directory(dir.Path("sub"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(dir.Path("*"), EntryKind::File), expected);
    EXPECT_EQ(Listing(dir.Path("*"), EntryKind::Folder), std::vector<std::string>{"sub"});
}

TEST(FolderListing, InterfaceHandsOutNamesSortedByBytesOneListingAtATime)
{
    ScratchDir dir;
    for (const char* name : {"b", "C", "a", "_0", "_", "~", "A0"})  // distinct on any file system
        WriteFileBytes(dir.Path(name), "");
#ifndef _WIN32
    WriteFileBytes(dir.Path("\xc3\xa9"), "");  // bytes above 127 come after every ASCII byte
#endif
    fs::create_directory(dir.Path("sub"));
    HGE* hge = CHGE_Wrapper::GetHGE();
    ASSERT_NE(hge, nullptr);
    EXPECT_EQ(CHGE_Wrapper::GetHGE(), hge);  // made once

    const std::string wildcard = dir.Path("*");
    std::vector<std::string> files;
    for (const char* name = hge->Resource_EnumFiles(wildcard.c_str()); name;
         name = hge->Resource_EnumFiles())
        files.emplace_back(name);
    std::vector<std::string> expected = {"A0", "C", "_", "_0", "a", "b", "~"};
#ifndef _WIN32
    expected.push_back("\xc3\xa9");
#endif
    EXPECT_EQ(files, expected);
    EXPECT_EQ(hge->Resource_EnumFiles(), nullptr);  // stays exhausted

    // A new wildcard abandons a listing left open.
    EXPECT_STREQ(hge->Resource_EnumFiles(wildcard.c_str()), "A0");
    EXPECT_STREQ(hge->Resource_EnumFolders(wildcard.c_str()), "sub");
    EXPECT_EQ(hge->Resource_EnumFolders(), nullptr);
}

// Names alike in their first eight bytes, or shorter than eight, are
// ordered by the bytes that follow and by their length; the sort is checked
// against a plain one over enough names to pass its small-range path.
TEST(FolderListing, InterfaceSortsNamesAlikeInTheirLeadingBytes)
{
    ScratchDir dir;
    std::vector<std::string> expected = {"longnam", "longnamF", "longname", "longname0x", "longname1",
                                         "longname_", "l", "lo", "m", "longnamf0"};
    for (int i = 0; i < 40; ++i)
        expected.push_back("samehead" + std::to_string(i * 37 % 101));
    for (const std::string& name : expected)
        WriteFileBytes(dir.Path(name), "");
    std::sort(expected.begin(), expected.end());
    HGE* hge = CHGE_Wrapper::GetHGE();
    ASSERT_NE(hge, nullptr);
    const std::string wildcard = dir.Path("*");
    std::vector<std::string> files;
    for (const char* name = hge->Resource_EnumFiles(wildcard.c_str()); name; name = hge->Resource_EnumFiles())
        files.emplace_back(name);
    EXPECT_EQ(files, expected);
}

// The import asks for a folder's sub-folders, then (for a folder without
// any) straight away for its files: one reading serves both, and any other
// call reads the folder again.
TEST(FolderListing, InterfaceReadsAFolderOnceForBothKindsAskedOneAfterTheOther)
{
    ScratchDir dir;
    WriteFileBytes(dir.Path("a"), "");
    fs::create_directory(dir.Path("sub"));
    HGE* hge = CHGE_Wrapper::GetHGE();
    ASSERT_NE(hge, nullptr);
    const std::string wildcard = dir.Path("*");
    const std::string other = dir.Path("sub" + S + "*");

    EXPECT_STREQ(hge->Resource_EnumFolders(wildcard.c_str()), "sub");
    WriteFileBytes(dir.Path("b"), "");  // after the reading
    EXPECT_STREQ(hge->Resource_EnumFiles(wildcard.c_str()), "a");
    EXPECT_EQ(hge->Resource_EnumFiles(), nullptr);  // b came later

    EXPECT_STREQ(hge->Resource_EnumFiles(wildcard.c_str()), "a");  // the same kind: read again
    EXPECT_STREQ(hge->Resource_EnumFiles(), "b");

    EXPECT_STREQ(hge->Resource_EnumFolders(wildcard.c_str()), "sub");
    WriteFileBytes(dir.Path("c"), "");
    EXPECT_EQ(hge->Resource_EnumFolders(other.c_str()), nullptr);  // another folder between
    std::vector<std::string> files;
    for (const char* name = hge->Resource_EnumFiles(wildcard.c_str()); name; name = hge->Resource_EnumFiles())
        files.emplace_back(name);
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(hge->Resource_LastListing(), ListingOutcome::Listed);
}
