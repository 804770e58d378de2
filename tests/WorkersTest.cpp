// Writes spread over workers tell the same story as one thread: the same
// messages in the same places, the same dots, the same files and archives,
// whatever member or file fails in the middle of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "archive/CREZ.h"

namespace fs = std::filesystem;

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Name(const char* stem, int i) { return stem + std::to_string(i); }

// 600 small members at the root (runs of many, read in one go), a large
// one among them, and folders d0 to d4 of 30 members each.
void FillManyMembers(CREZ& rez)
{
    StartTree(rez);
    for (int i = 0; i < 600; ++i) {
        AddHeldFile(rez.root.get(), Name("f", i), "", std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26)));
        if (i == 400)
            AddHeldFile(rez.root.get(), "big", "", std::string(200000, 'B'));
    }
    for (int d = 0; d < 5; ++d) {
        CREZDir* sub = rez.root->AddDir(0, 0, 0, Name("d", d));
        for (int j = 0; j < 30; ++j)
            AddHeldFile(sub, Name("g", j), "", std::string(static_cast<size_t>(j * 7), 'g'));
    }
    FinishTree(rez);
}

// Folders where members go, and a file where a folder goes.
void PlantObstacles(const std::string& target)
{
    for (const char* member : {"f0", "f255", "f256", "f300", "big", "f599", "d2/g7", "d4/g29"})
        fs::create_directories(target + member);
    WriteFileBytes(target + "d3", "a file in a folder's place");
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace

TEST(Workers, AnExtractionTellsFailuresInTheMiddleOfRunsWhereOneWorkerTellsThem)
{
    ScratchDir dir;
    CREZ rez;
    FillManyMembers(rez);
    ASSERT_TRUE(SavedAndLoaded(rez, dir.Path("x.rez")));
    std::vector<std::string> texts;
    for (const char* workers : {"1", "2", "4", "8"}) {
        SCOPED_TRACE(workers);
        WorkersSetting setting(workers);
        const std::string target = dir.Path(std::string("out") + workers + S);
        fs::create_directories(target);
        PlantObstacles(target);
        std::string text = CaptureStdout([&] { EXPECT_FALSE(rez.SaveDirectory(target)); });
        texts.push_back(Replaced(text, target, "OUT" + S));
        EXPECT_EQ(ReadFileBytes(target + "f1"), "b");
        EXPECT_EQ(ReadFileBytes(target + "f598"), std::string(598 % 97, static_cast<char>('a' + 598 % 26)));
        EXPECT_EQ(ReadFileBytes(target + "d4" + S + "g28"), std::string(28 * 7, 'g'));
        EXPECT_EQ(ReadFileBytes(target + "d3"), "a file in a folder's place");
    }
    for (size_t i = 1; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], texts[0]);
    // The failures, in the order of the members.
    std::vector<std::string> told;
    for (const std::string& line : Lines(texts[0]))
        if (line.rfind("  OUT", 0) == 0)
            told.push_back(line.substr(2));
    std::vector<std::string> expected;
    for (const char* member : {"f0", "f255", "f256", "f300", "big", "f599", "d2" "/g7"})
        expected.push_back(Replaced("OUT/" + std::string(member), "/", S));
    for (int j = 0; j < 30; ++j)
        expected.push_back("OUT" + S + "d3" + S + Name("g", j));
    expected.push_back("OUT" + S + "d4" + S + "g29");
    EXPECT_EQ(told, expected);
    EXPECT_EQ(std::count(texts[0].begin(), texts[0].end(), '.'), 50) << texts[0];
}

TEST(Workers, ASaveStopsAtTheFileThatChangedWhereOneWorkerStops)
{
    for (const char* workers : {"1", "2", "4"}) {
        SCOPED_TRACE(workers);
        ScratchDir dir;
        for (int i = 0; i < 300; ++i)
            WriteFileBytes(dir.Path("src" + S + Name("f", i)), std::string(static_cast<size_t>(i % 50), 'x'));
        WriteFileBytes(dir.Path("src" + S + "sub" + S + "late"), "late");
        CREZ rez;
        ASSERT_TRUE(Quietly([&] { return rez.LoadDirectory(dir.Path("src" + S), true); }));
        // Changed after the import, in the middle of a run that readers
        // take ahead of the writer; a later file cannot be read at all.
        WriteFileBytes(dir.Path("src" + S + "f150"), "changed");
        fs::remove(dir.Path("src" + S + "sub" + S + "late"));
        WorkersSetting setting(workers);
        const std::string text = CaptureStdout([&] { EXPECT_FALSE(rez.SaveREZ(dir.Path("x.rez"))); });
        // No dot yet: the bar moves once a folder's files are all written.
        EXPECT_EQ(text, kScale +
                            "A file has changed since the directory was loaded, canceling saving of the REZ file:\n  " +
                            dir.Path("src" + S + "f150") + "\n\n\n\n");
        EXPECT_FALSE(fs::exists(dir.Path("x.rez")));
    }
}

// A run read ahead goes on past a file the writer copies and into the next
// folder: a file changed there stops the save at it, with the text one
// worker gives, and the files before it in the run are not told of.
TEST(Workers, ASaveStopsAtAChangedFileInAFolderARunReachesInto)
{
    ScratchDir dir;
    for (int i = 0; i < 40; ++i)
        WriteFileBytes(dir.Path("src" + S + Name("f", i)), std::string(static_cast<size_t>(i * 7), 'r'));
    WriteFileBytes(dir.Path("src" + S + "f20"), std::string(70000, 'L'));  // copied by the writer
    for (int i = 0; i < 40; ++i)
        WriteFileBytes(dir.Path("src" + S + "sub" + S + Name("g", i)), std::string(static_cast<size_t>(i + 1), 's'));
    std::string oneWorker;
    for (const char* workers : {"1", "2", "4"}) {
        SCOPED_TRACE(workers);
        WriteFileBytes(dir.Path("src" + S + "sub" + S + "g25"), std::string(26, 's'));
        CREZ rez;
        ASSERT_TRUE(Quietly([&] { return rez.LoadDirectory(dir.Path("src" + S), true); }));
        WriteFileBytes(dir.Path("src" + S + "sub" + S + "g25"), std::string(27, 'c'));
        WorkersSetting setting(workers);
        const std::string text = CaptureStdout([&] { EXPECT_FALSE(rez.SaveREZ(dir.Path("x.rez"))); });
        EXPECT_NE(text.find("A file has changed since the directory was loaded, canceling saving of the REZ file:\n  " +
                            dir.Path("src" + S + "sub" + S + "g25") + "\n\n"),
                  std::string::npos)
            << text;
        if (oneWorker.empty())
            oneWorker = text;
        EXPECT_EQ(text, oneWorker);
        EXPECT_FALSE(fs::exists(dir.Path("x.rez")));
    }
}

TEST(Workers, ASaveWritesTheSameArchiveWithAnyNumberOfWorkers)
{
    ScratchDir dir;
    // Mostly small files, which readers take, and a few the writer copies.
    for (int i = 0; i < 400; ++i)
        WriteFileBytes(dir.Path("src" + S + Name("d", i % 7) + S + Name("f", i)),
                       std::string(static_cast<size_t>(i % 50 == 0 ? 70000 + i : i * 37 % 3000), static_cast<char>(i)));
    std::string first;
    for (const char* workers : {"1", "2", "4", "8"}) {
        SCOPED_TRACE(workers);
        WorkersSetting setting(workers);
        CREZ rez;
        ASSERT_TRUE(Quietly([&] { return rez.LoadDirectory(dir.Path("src" + S), true); }));
        EXPECT_EQ(CaptureStdout([&] { EXPECT_TRUE(rez.SaveREZ(dir.Path("x.rez"))); }),
                  kScale + std::string(50, '.') + "\n\n");
        const std::string bytes = ReadFileBytes(dir.Path("x.rez"));
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first);
    }
}
