// An extraction ended by a signal, at a point chosen through the seams: in
// every member's place stands what stood there before or the whole member,
// with any number of workers, whether members are written without a name
// or under a temporary one.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "TestSupport.h"
#include "archive/CREZ.h"
#include "platform/Seams.h"
#include "platform/Signals.h"

namespace fs = std::filesystem;

namespace {

// Three large members, which workers write side by side, and many small
// ones, which go in runs read in one go; a few in a folder below.
struct Fixture {
    ScratchDir dir;
    CREZ rez;
    std::map<std::string, std::string> members;  // path below out/, bytes

    Fixture()
    {
        CREZ held;
        StartTree(held);
        CREZDir* sub = held.root->AddDir(0, 0, 0, "sub");
        auto add = [&](CREZDir* in, const std::string& folder, const std::string& name, size_t size) {
            std::string bytes(size, '\0');
            for (size_t i = 0; i < size; ++i)
                bytes[i] = static_cast<char>(name[name.size() - 1] + i * 7);
            AddHeldFile(in, name, "", bytes);
            members[folder + name] = bytes;
        };
        add(held.root.get(), "", "big0", 300000);
        add(held.root.get(), "", "big1", 300000);
        for (int i = 0; i < 30; ++i)
            add(held.root.get(), "", "s" + std::to_string(10 + i), 500 + 97 * i);
        add(sub, "sub/", "big2", 200000);
        for (int i = 0; i < 10; ++i)
            add(sub, "sub/", "t" + std::to_string(10 + i), 1000 + i);
        FinishTree(held);
        EXPECT_TRUE(Quietly([&] { return held.SaveREZ(dir.Path("x.rez")); }));
        EXPECT_TRUE(Quietly([&] { return rez.LoadREZ(dir.Path("x.rez"), true); }));
    }

    static std::string Old(const std::string& path) { return "earlier " + path; }

    void WriteEarlierExtraction()
    {
        fs::create_directories(dir.Path("out/sub"));
        for (const auto& member : members)
            WriteFileBytes(dir.Path("out/" + member.first), Old(member.first));
    }

    // Every member in out/ whole, new or (over an earlier extraction) old,
    // none missing over an earlier one; anything else there is a temporary
    // name, allowed only where `tempsMayStay`, and holding the whole member
    // where `tempsWhole`. `cut`: a member the signal came before it was put
    // in place.
    void Check(bool over, bool tempsMayStay, bool tempsWhole, const std::string& cut, const std::string& what)
    {
        for (const auto& member : members) {
            const std::string path = dir.Path("out/" + member.first);
            if (!fs::exists(path)) {
                EXPECT_FALSE(over) << member.first << " missing; " << what;
                continue;
            }
            const std::string bytes = ReadFileBytes(path);
            const bool isNew = bytes == member.second, isOld = over && bytes == Old(member.first);
            EXPECT_TRUE(isNew || isOld) << member.first << " torn (" << bytes.size() << " bytes); " << what;
            if (member.first == cut) {
                EXPECT_FALSE(isNew) << cut << " was put in place after the signal; " << what;
            }
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path("out"))) {
            const std::string name = fs::relative(entry.path(), dir.Path("out")).generic_string();
            if (entry.is_directory() || members.count(name))
                continue;
            const size_t dot = name.find('.');
            EXPECT_TRUE(tempsMayStay && dot != std::string::npos && name.find(".tmp") != std::string::npos)
                << name << " left; " << what;
            // A name beside is given only to a whole member.
            if (tempsWhole && dot != std::string::npos) {
                EXPECT_EQ(ReadFileBytes(entry.path().string()), members[name.substr(0, dot)]) << name << "; " << what;
            }
        }
    }
};

// Set in the child, read by the seams.
int signalNumber = 0;
const char* stopAt = nullptr;  // the member, or the start of its temporary name

bool OnWorker() { return syscall(SYS_gettid) != getpid(); }

bool IsStop(const std::string& name)
{
    return name.compare(0, strlen(stopAt), stopAt) == 0 && (name.size() == strlen(stopAt) || name[strlen(stopAt)] == '.');
}

// Sends the signal to the process, as a user does. A worker leaves it to the
// main thread and waits here for the end.
void EndHere(const std::string& name)
{
    if (!IsStop(name))
        return;
    if (OnWorker())
        SignalTheProcessForGood(signalNumber);
    kill(getpid(), signalNumber);
}

// The same from inside the window a signal waits for: the thread goes on.
void SignalHere(const std::string& name)
{
    if (IsStop(name))
        kill(getpid(), signalNumber);
}

struct SeamsReset {
    ~SeamsReset()
    {
        seams::beforeMemberPlaced = seams::memberNameKept = seams::betweenLinkAndRename = nullptr;
        seams::afterSignalRemovals = seams::beforeWaitingForTheEnd = nullptr;
        seams::refuseUnnamedMembers = false;
    }
};

}  // namespace

TEST(ExportSignalDeathTest, EveryPlaceKeepsTheOldFileOrTheWholeMember)
{
    enum class At {
        TemporaryName,  // the name kept, the file not made
        Whole,          // written whole, not yet in place
        LinkedBeside,   // replacing: linked under its temporary name, not renamed
    };
    struct Stop {
        const char* member;
        At at;
    };
    const Stop stops[] = {{"s25", At::Whole}, {"big1", At::Whole}, {"t15", At::TemporaryName},
                          {"s30", At::LinkedBeside},     {"big0", At::LinkedBeside}};
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer holds a signal for a thread until that thread's next
    // call it watches: the main thread waiting on a worker that waits for
    // the end would never take it. The rows with workers run in every other
    // build.
    const std::vector<const char*> workerCounts = {"1"};
    std::printf("Rows with workers left out under ThreadSanitizer\n");
#else
    const std::vector<const char*> workerCounts = {"1", "2", "8"};
#endif
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGKILL})
        for (const char* workers : workerCounts)
            for (bool over : {false, true})
                for (bool named : {false, true})
                    for (const Stop& stop : stops) {
                        // Without a name, a fresh place takes no temporary one;
                        // only a file replaced without a name is linked beside.
                        if (stop.at == At::TemporaryName && !named && !over)
                            continue;
                        if (stop.at == At::LinkedBeside && (named || !over))
                            continue;
                        const std::string what = std::string(strsignal(number)) + ", " + workers + " workers, " +
                                                 (over ? "over" : "fresh") + ", " + (named ? "named" : "unnamed") +
                                                 ", at " + stop.member;
                        Fixture fixture;
                        if (over)
                            fixture.WriteEarlierExtraction();
                        WorkersSetting setting(workers);
                        SeamsReset reset;
                        EXPECT_EXIT(
                            {
                                InstallSignalHandlers();
                                signalNumber = number;
                                stopAt = stop.member;
                                seams::refuseUnnamedMembers = named;
                                if (stop.at == At::TemporaryName)
                                    seams::memberNameKept = EndHere;
                                else if (stop.at == At::Whole)
                                    seams::beforeMemberPlaced = EndHere;
                                else
                                    seams::betweenLinkAndRename = SignalHere;
                                CaptureStdout([&] { fixture.rez.SaveDirectory(fixture.dir.Path("out/")); });
                                _exit(0);
                            },
                            testing::KilledBySignal(number), "")
                            << what;
                        // SIGKILL takes no step: a temporary name may stay; without
                        // a name, only a whole member's between link and rename.
                        // Any other signal there waits for the rename.
                        const bool renamed = stop.at == At::LinkedBeside && number != SIGKILL;
                        fixture.Check(over, number == SIGKILL && (named || over), !named, renamed ? "" : stop.member,
                                      what);
                        if (renamed) {
                            EXPECT_EQ(ReadFileBytes(fixture.dir.Path(std::string("out/") + stop.member)), fixture.members[stop.member])
                                << what;
                        }
                    }
}

namespace {

std::atomic<int> arrived{0};

// Both large members written whole, each under its own temporary name: the
// second worker to arrive sends the signal.
void BothHere(const std::string& name)
{
    if (name.compare(0, 3, "big") != 0 || name == "big2")
        return;
    if (arrived.fetch_add(1) + 1 == 2)
        SignalTheProcessForGood(SIGTERM);
    for (;;)
        pause();
}

}  // namespace

// Each worker keeps its temporary name in a slot of its own: the handler
// removes both.
TEST(ExportSignalDeathTest, WorkersSideBySideEachHaveTheirTemporaryFileRemoved)
{
    for (const char* workers : {"2", "8"}) {
        Fixture fixture;
        fixture.WriteEarlierExtraction();
        WorkersSetting setting(workers);
        SeamsReset reset;
        EXPECT_EXIT(
            {
                InstallSignalHandlers();
                seams::refuseUnnamedMembers = true;
                seams::beforeMemberPlaced = BothHere;
                CaptureStdout([&] { fixture.rez.SaveDirectory(fixture.dir.Path("out/")); });
                _exit(0);
            },
            testing::KilledBySignal(SIGTERM), "")
            << workers;
        fixture.Check(true, false, false, "big1", workers);
        EXPECT_EQ(ReadFileBytes(fixture.dir.Path("out/big0")), Fixture::Old("big0"));
    }
}

namespace {

int passDone[2];

// The handler's pass comes between the worker putting the name in its slot
// and making the file; the handler then holds the main thread, as a busy
// machine may.
void SignalBeforeTheFile(const std::string& temp)
{
    if (temp.compare(0, 5, "big1.") != 0)
        return;
    // Sent again until the handler's pass is done, for the reason
    // SignalTheProcessForGood gives; this worker goes on afterwards.
    for (;;) {
        kill(getpid(), SIGTERM);
        pollfd done = {passDone[0], POLLIN, 0};
        if (poll(&done, 1, 200) == 1)
            break;
    }
    char byte;
    while (read(passDone[0], &byte, 1) != 1) {
    }
}

void PassDone()
{
    const char byte = 1;
    (void)!write(passDone[1], &byte, 1);
    for (;;)
        pause();
}

}  // namespace

// A worker about to make its file after the handler's pass finds the signal
// and makes nothing: nothing is left behind.
TEST(ExportSignalDeathTest, AWorkerMakesNoFileOnceTheHandlersPassIsDone)
{
    Fixture fixture;
    fixture.WriteEarlierExtraction();
    WorkersSetting setting("2");
    SeamsReset reset;
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            if (pipe(passDone) != 0)
                _exit(3);
            seams::refuseUnnamedMembers = true;
            seams::memberNameKept = SignalBeforeTheFile;
            seams::afterSignalRemovals = PassDone;
            seams::beforeWaitingForTheEnd = [] { _exit(42); };
            seams::beforeMemberPlaced = [](const std::string& name) {
                if (name == "big1")
                    _exit(43);  // went on to write the member after the signal
            };
            CaptureStdout([&] { fixture.rez.SaveDirectory(fixture.dir.Path("out/")); });
            _exit(0);
        },
        testing::ExitedWithCode(42), "");
    fixture.Check(true, false, false, "big1", "re-check");
}
#endif
