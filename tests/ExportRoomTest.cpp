// An extraction onto a volume that runs out of room: which members are
// written or replaced, and every message, is the same with any number of
// workers, into an empty target and over an earlier extraction. The volume
// is a test's: a budget of bytes that members' writes take and discarded
// members give back (seams::memberRoom), so that where it runs out is known.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "TestSupport.h"
#include "archive/CREZ.h"
#include "platform/Seams.h"

namespace fs = std::filesystem;

namespace {

// The test's volume for as long as it lives.
struct Room {
    Room(int64_t bytes, bool untold)
    {
        seams::memberRoom = bytes;
        seams::roomUntold = untold;
    }
    ~Room()
    {
        seams::memberRoom = -1;
        seams::roomUntold = false;
        seams::memberRoomShort = nullptr;
        seams::beforeMemberMade = seams::beforeMemberPlaced = nullptr;
    }
};

// Two large members, then runs of small ones that grow, and a folder of
// small ones with a large one last and a folder whose names may meet: the
// room planned below takes the large ones and some of the small ones.
void FillTree(CREZ& rez, char fill)
{
    StartTree(rez);
    AddHeldFile(rez.root.get(), "big1", "dat", std::string(90000, fill));
    AddHeldFile(rez.root.get(), "big2", "dat", std::string(70000, fill));
    for (int i = 0; i < 40; ++i)
        AddHeldFile(rez.root.get(), "s" + std::to_string(100 + i), "txt", std::string(1000 + 10 * i, fill));
    CREZDir* sub = rez.root->AddDir(0, 0, 0, "sub");
    for (int i = 0; i < 20; ++i)
        AddHeldFile(sub, "t" + std::to_string(100 + i), "txt", std::string(1500, fill));
    AddHeldFile(sub, "large", "bin", std::string(70000, fill));
    // Names a system may take for one file: this folder is written in
    // order by the thread that makes the folders.
    CREZDir* meet = sub->AddDir(0, 0, 0, "meet");
    for (int i = 0; i < 10; ++i)
        AddHeldFile(meet, "m" + std::to_string(100 + i), "txt", std::string(3000, fill));
    AddHeldFile(meet, "M100", "TXT", std::string(3000, fill));
    FinishTree(rez);
}

// Every file below folder with its bytes, by its path there.
std::map<std::string, std::string> FilesBelow(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = ReadFileBytes(entry.path().string());
    return files;
}

struct Extracted {
    std::string told;  // standard output, the target's path as "OUT/"
    std::map<std::string, std::string> files;
};

// Extracts the tree, read from an archive as -rd reads it, into out/ of
// dir with `workers` workers on a volume of `room` bytes; the earlier
// extraction, when there is one, holds every member filled with 'o'.
Extracted ExtractWithRoom(int64_t room, bool earlier, const std::string& workers)
{
    ScratchDir dir;
    const std::string out = dir.Path("out" + S);
    if (earlier) {
        CREZ old;
        FillTree(old, 'o');
        // Where the system takes names that differ in case for one, a
        // member of the folder whose names meet is refused: not the point.
        Quietly([&] { return old.SaveDirectory(out); });
    }
    CREZ held;
    FillTree(held, 'n');
    EXPECT_TRUE(Quietly([&] { return held.SaveREZ(dir.Path("x.rez")); }));
    CREZ rez;
    EXPECT_TRUE(Quietly([&] { return rez.LoadREZ(dir.Path("x.rez"), true); }));

    Extracted extracted;
    {
        WorkersSetting setting(workers);
        Room volume(room, false);
        extracted.told = CaptureStdout([&] { rez.SaveDirectory(out); });
    }
    for (size_t at; (at = extracted.told.find(out)) != std::string::npos;)
        extracted.told.replace(at, out.size(), "OUT/");
    extracted.files = FilesBelow(out);
    return extracted;
}

}  // namespace

TEST(ExportRoom, TheMembersTheRoomTakesAndTheMessagesAreTheSameAtEveryWorkerCount)
{
    struct Row {
        const char* what;
        bool earlier;
        int64_t room;
    };
    const Row rows[] = {
        {"into an empty target, room for the large members and some small ones", false, 200000},
        {"over an earlier extraction, the same room", true, 200000},
        {"into an empty target, room for the first large member alone", false, 100000},
        {"over an earlier extraction, no room at all", true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Extracted one = ExtractWithRoom(row.room, row.earlier, "1");
        // The room decides: some members written, some reported.
        EXPECT_NE(one.told.find("Problems when writing file: 1 0 1\n  OUT/"), std::string::npos);
        if (row.room > 0) {
            EXPECT_EQ(one.files.at("big1.dat"), std::string(90000, 'n'));
        }
        for (const char* workers : {"2", "8"}) {
            SCOPED_TRACE(std::string(workers) + " workers");
            const Extracted many = ExtractWithRoom(row.room, row.earlier, workers);
            EXPECT_EQ(many.told, one.told);
            EXPECT_EQ(many.files, one.files);
        }
    }
}

// A member that finds the room short while another one holds room, which
// it then gives back, is written again once that one is done: with room
// only where the volume does not tell it (a quota), and the order forced.
// A is written, B fails beside it, A is refused its place (a folder stands
// there) and gives its room back, and B is then written, as with one worker.
TEST(ExportRoom, AMemberThatFoundNoRoomBesideAnotherIsWrittenAgainAloneOnceThatOneIsDone)
{
    for (const char* workers : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string(workers) + " workers");
        ScratchDir dir;
        const std::string out = dir.Path("out" + S);
        fs::create_directories(dir.Path("out/A.dat/inside"));
        CREZ rez;
        StartTree(rez);
        AddHeldFile(rez.root.get(), "A", "dat", std::string(70000, 'a'));
        AddHeldFile(rez.root.get(), "B", "dat", std::string(70000, 'b'));
        FinishTree(rez);

        static std::mutex lock;
        static std::condition_variable changed;
        static bool aWritten;
        static bool shortFound;
        aWritten = shortFound = false;
        std::string told;
        {
            WorkersSetting setting(workers);
            Room volume(100000, true);
            seams::memberRoomShort = [] {
                std::lock_guard<std::mutex> hold(lock);
                shortFound = true;
                changed.notify_all();
            };
            if (std::string(workers) != "1") {
                seams::beforeMemberMade = [](const std::string& name) {
                    std::unique_lock<std::mutex> hold(lock);
                    if (name == "B.dat" && !shortFound)
                        changed.wait_for(hold, std::chrono::seconds(20), [] { return aWritten; });
                };
                seams::beforeMemberPlaced = [](const std::string& name) {
                    std::unique_lock<std::mutex> hold(lock);
                    if (name != "A.dat")
                        return;
                    aWritten = true;
                    changed.notify_all();
                    changed.wait_for(hold, std::chrono::seconds(20), [] { return shortFound; });
                };
            }
            told = CaptureStdout([&] { rez.SaveDirectory(out); });
        }
        EXPECT_EQ(told, kScale + "Problems when writing file: 0 0 1\n  " + out + "A.dat\n\n" + std::string(50, '.') +
                            "\n\n");
        EXPECT_EQ(ReadFileBytes(dir.Path("out/B.dat")), std::string(70000, 'b'));
        EXPECT_TRUE(fs::is_directory(dir.Path("out/A.dat/inside")));
        // Only A's write found the room short with one worker; with more, B's did too.
        EXPECT_EQ(shortFound, std::string(workers) != "1");
    }
}
