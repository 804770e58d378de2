// The folder export: the archive tree written out as folders and files
// under a target folder. This thread makes the folders, in order, and prints
// every message; the members are written by workers (ExportWork.h), and
// their outcomes are told here in the order a single thread would meet them.
#include <cstdio>
#include <deque>
#include <new>
#include <vector>

#include "CREZ.h"
#include "CREZ_Copier.h"
#include "ExportWork.h"
#include "RoomLedger.h"
#include "platform/Descriptors.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Names.h"
#include "platform/Workers.h"
#include "util/Printable.h"
#include "util/utils.h"

namespace {

void ReportWriteProblem(bool bad, bool eof, bool fail, const std::string& path)
{
    printf("Problems when writing file: %d %d %d\n  %s\n\n", bad ? 1 : 0, eof ? 1 : 0,
           fail ? 1 : 0, Printable(path).c_str());
}

// How far the steps made may run ahead of the messages told (members above
// all); the folders kept open for them are bounded in platform/Descriptors.h.
constexpr size_t kMaxUntold = 8192;

size_t FolderDepth(const CREZDir& dir)
{
    size_t deepest = 0;
    for (const CREZDir* sub : dir.dirs) {
        const size_t depth = 1 + FolderDepth(*sub);
        deepest = depth > deepest ? depth : deepest;
    }
    return deepest;
}

// What is told, in order, once the members before it have come back.
struct Event {
    enum class Kind : uint8_t {
        Member,        // a member handed to the workers: `member`
        WrittenHere,   // a member written in order: `outcome`, `text` its path
        SkipFile,      // `text`: the name's path
        SkipDir,
        Advance,       // the progress bar
        FolderFailed,  // `made`, `systemCode`, `text` the folder's path
        FolderDone,    // every step below told: the folder is closed
    };
    explicit Event(Kind kind, std::string text = std::string()) : kind(kind), text(std::move(text)) {}
    Kind kind;
    ExportWork::Outcome outcome = ExportWork::Outcome::Written;
    MakeFolderResult made = MakeFolderResult::Created;
    int systemCode = 0;
    size_t member = 0;
    std::string text;
};

// The most names of a folder that was there before worth noting, so that
// members replacing earlier ones go straight to their replacement: a few
// times what the archive puts there, and so a bound on memory.
size_t NamesWorthNoting(const CREZDir& dir)
{
    return 4 * (dir.files.size() + dir.dirs.size()) + 64;
}

uint32_t CountFiles(const CREZDir& dir)
{
    uint32_t files = static_cast<uint32_t>(dir.files.size());
    for (const CREZDir* sub : dir.dirs)
        files += CountFiles(*sub);
    return files;
}

// Whether the system may take two names of the folder for one file. Such a
// folder and everything below it are written in order by one thread, so
// that which member comes first, and what it finds, is what a single thread
// gives.
bool FolderNamesMayMeet(const CREZDir& dir)
{
    NamesThatMayMeet names;
    for (const CREZFile* file : dir.files) {
        if (file->extension.empty())
            names.Add({file->name});
        else
            names.Add({file->name, ".", file->extension});
    }
    for (const CREZDir* sub : dir.dirs)
        names.Add({sub->name});
    return names.Found();
}

}  // namespace

struct CREZ::ExportState {
    ExportState(InputFile* archive, size_t members, DescriptorFit fit)
        : threads(fit.threads), maxOpenFolders(fit.folders), work(archive, members, threads)
    {
    }
    const unsigned threads;  // 0: every step in turn, on this thread
    const size_t maxOpenFolders;
    std::deque<Event> events;
    size_t openFolders = 0;  // made and not yet done: open while their members are queued
    bool everyMember = true;  // every member was written
    RoomLedger room;
    bool alone = false;  // every step from here on is taken as one worker takes it
    ExportWork work;  // last: its workers end before the folders go

    void Push(Event event) { events.push_back(std::move(event)); }
    // Whether the next step, a member of `length` bytes or a folder (0), is
    // taken alone: written or made once every step before it is done, as
    // one worker does. So it is from the first step the room may not hold
    // on, or once a member found it short: which members the room takes,
    // and what is told, is then the same at every worker count.
    bool TakesAlone(uint64_t length)
    {
        if (threads > 0 && !alone)
            alone = !room.Plan(length) || work.RoomRanShort();
        return alone;
    }
    // Checks the file at `it` of folder and writes it here (serial, or
    // alone) or queues it, with the step that tells it. False, nothing
    // told, for a member written here that found no room while members
    // may be under way: it is to be written again alone.
    bool File(const std::shared_ptr<ExportFolder>& folder, ExportWork::Files::iterator it, bool serial);
    // Makes and opens dir's folder in parent, counted open; null when it
    // failed, with the step that tells it.
    std::shared_ptr<ExportFolder> MakeSubFolder(const ExportFolder& parent, const CREZDir& dir);
};

// What a report may leave untold: steps, and folders kept open for the
// members queued in them.
struct CREZ::ExportBacklog {
    static constexpr size_t kAny = static_cast<size_t>(-1);
    size_t steps = 0;
    size_t folders = 0;

    static ExportBacklog None() { return ExportBacklog(); }
    static ExportBacklog Steps(size_t most) { return ExportBacklog{most, kAny}; }
    static ExportBacklog Folders(size_t most) { return ExportBacklog{kAny, most}; }
};

bool CREZ::SaveDirectory(std::string path)
{
    if (!root) {
        puts("Trying to save the directory file. There's no data structure loaded up in the memory!\n");
        return false;
    }
    if (!dataLoaded) {
        puts("Trying to save directory. The REZ file is not loaded in memory - it's in view-only mode.\n");
        return false;
    }
    bool barShown = false;
    try {
        // Workers never fail where one thread succeeds: as many as the
        // descriptors left hold.
        const DescriptorFit fit = Fit(ExtractionCosts(FolderDepth(*root)), WorkerCount(), DescriptorsFree());
        ExportState state(archive_.get(), CountFiles(*root), fit);
        if (CreateFolder(path) != 0)
            return false;
        // The target may lie behind links, as the user gave it; below it,
        // every step is taken in the folder opened before. Names are joined
        // to the target as they are: "out" puts "outA.TXT" beside "out".
        const SplitPath target = SplitAtLastSeparator(path);
        auto top = std::make_shared<ExportFolder>();
        top->handle.Open(target.folder);  // when it fails, every member is reported
        top->handle.NotePresentNames(NamesWorthNoting(*root));
        state.room.Measure(top->handle);
        top->path = path;
        top->prefix = target.name;
        top->source = folder_;
        ProgressStart();
        barShown = true;
        SaveDirectory_ListFolder(root.get(), top, false, state);
        SaveDirectory_Report(state, ExportBacklog::None());
        ProgressEnd();
        return state.everyMember;
    } catch (const std::bad_alloc&) {
        if (barShown)
            ProgressEnd();
        printf("Not enough memory to export the REZ file:\n  %s\n\n", Printable(path).c_str());
        return false;
    }
}

void CREZ::SaveDirectory_ListFolder(CREZDir* dir, const std::shared_ptr<ExportFolder>& folder, bool serial,
                                    ExportState& state)
{
    serial = serial || FolderNamesMayMeet(*dir);
    for (auto it = dir->files.begin(); it != dir->files.end(); ++it) {
        if (state.TakesAlone((*it)->length))
            SaveDirectory_Report(state, ExportBacklog::None());
        if (!state.File(folder, it, serial)) {
            state.alone = true;
            SaveDirectory_Report(state, ExportBacklog::None());
            state.File(folder, it, serial);
        }
        if (state.events.size() > kMaxUntold)
            SaveDirectory_Report(state, ExportBacklog::Steps(kMaxUntold / 2));
    }
    state.work.EndRun();
    state.Push(Event(Event::Kind::Advance));

    for (CREZDir* sub : dir->dirs) {
        if (!IsSafeEntryName(sub->name)) {
            state.Push(Event(Event::Kind::SkipDir, folder->path + sub->name));
            continue;
        }
        // With one worker, every member before is written before the folder
        // is made: each step in the order the tree gives it.
        if (state.threads == 0 || state.TakesAlone(0))
            SaveDirectory_Report(state, ExportBacklog::None());
        {
            const std::shared_ptr<ExportFolder> made = state.MakeSubFolder(*folder, *sub);
            if (!made)
                break;
            SaveDirectory_ListFolder(sub, made, serial, state);
        }  // closed once its members queued are told
        state.Push(Event(Event::Kind::FolderDone));
        if (state.openFolders > state.maxOpenFolders)
            SaveDirectory_Report(state, ExportBacklog::Folders(state.maxOpenFolders / 2));
    }
    state.Push(Event(Event::Kind::Advance));
}

bool CREZ::ExportState::File(const std::shared_ptr<ExportFolder>& folder, ExportWork::Files::iterator it,
                             bool serial)
{
    const std::string fileName = (*it)->FullName();
    // Names come from the archive: each is checked before it joins a path.
    if (!IsSafeEntryName(fileName)) {
        work.EndRun();
        Push(Event(Event::Kind::SkipFile, folder->path + fileName));
    } else if (serial || alone) {
        auto next = it;
        ++next;
        work.EndRun();
        Event written(Event::Kind::WrittenHere, folder->path + fileName);
        bool noRoom = false;
        written.outcome = work.WriteNow(*folder, it, next, serial, &noRoom);
        if (noRoom && !alone && threads > 0)
            return false;
        Push(std::move(written));
    } else {
        Event queued(Event::Kind::Member);
        queued.member = work.Add(folder, it);
        Push(std::move(queued));
    }
    return true;
}

std::shared_ptr<ExportFolder> CREZ::ExportState::MakeSubFolder(const ExportFolder& parent, const CREZDir& dir)
{
    auto made = std::make_shared<ExportFolder>();
    made->path = parent.path + dir.name + kPathSeparator;
    made->source = Copier::SubFolderPath(parent.source, dir);
    // Whatever stands in its place but a file is replaced, and the folder
    // is opened without following a link, so that nothing below is
    // written anywhere but below the target.
    int systemCode = 0;
    const MakeFolderResult result =
        MakeRealFolder(parent.handle, parent.prefix + dir.name, &systemCode, &made->handle);
    if (result != MakeFolderResult::Created && result != MakeFolderResult::AlreadyExists) {
        Event failed(Event::Kind::FolderFailed, made->path);
        failed.made = result;
        failed.systemCode = systemCode;
        Push(std::move(failed));
        return nullptr;
    }
    if (result == MakeFolderResult::AlreadyExists)
        made->handle.NotePresentNames(NamesWorthNoting(dir));
    ++openFolders;
    return made;
}

void CREZ::SaveDirectory_Report(ExportState& state, const ExportBacklog& left)
{
    // A member waited for must be in a run the workers have.
    state.work.EndRun();
    while (!state.events.empty() && (state.events.size() > left.steps || state.openFolders > left.folders)) {
        Event& event = state.events.front();
        switch (event.kind) {
        case Event::Kind::Member:
            event.outcome = state.work.Wait(event.member, &event.text);
            // fall through
        case Event::Kind::WrittenHere:
            // A failed write leaves a stream bad and failed, not at its end.
            if (event.outcome != ExportWork::Outcome::Written) {
                ReportWriteProblem(event.outcome == ExportWork::Outcome::NotWritten, false, true, event.text);
                state.everyMember = false;
            }
            ++nodesDone;
            break;
        case Event::Kind::SkipFile:
            printf("Skipping a file whose name is not safe to write:\n  %s\n\n", Printable(event.text).c_str());
            state.everyMember = false;
            ++nodesDone;
            break;
        case Event::Kind::SkipDir:
            printf("Skipping a directory whose name is not safe to write:\n  %s\n\n", Printable(event.text).c_str());
            state.everyMember = false;
            ++nodesDone;
            break;
        case Event::Kind::Advance:
            ProgressAdvance();
            break;
        case Event::Kind::FolderFailed:
            ReportRealFolder(event.made, event.systemCode, event.text);
            printf("Failed at creating a directory: \n  %s\n\n", Printable(event.text).c_str());
            state.everyMember = false;
            break;
        case Event::Kind::FolderDone:
            ++nodesDone;
            --state.openFolders;
            break;
        }
        state.events.pop_front();
    }
}
