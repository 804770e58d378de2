// Writing an extraction's members on worker threads.
#include "ExportWork.h"

#include "FileRuns.h"
#include "platform/Files.h"
#include "platform/MemberFile.h"
#include "platform/Seams.h"
#include "platform/Signals.h"
#include "platform/Workers.h"

static_assert(kSignalSlots >= 1 + kMaxWorkers, "a signal slot for the main thread and each worker");

ExportWork::ExportWork(InputFile* archive, size_t members, unsigned threads)
    : archive_(archive), members_(members), plan_(kCopyBufferSize), copiers_(threads + 2)
{
    work_.reset(new OrderedWork(threads, 1, [this](OrderedWork::Worker& worker, const OrderedWork::Run& run) {
        WriteRun(worker, run);
    }));
}

ExportWork::~ExportWork() { work_.reset(); }

bool ExportWork::Joins(const Member& last, const ExportFolder& folder, const CREZFile& next) const
{
    // Small members lying back to back are read in one go (Copier::ReadAhead).
    const CREZFile& file = **last.it;
    return last.folder.get() == &folder && SmallArchiveMember(file) && SmallArchiveMember(next) &&
           FollowsInArchive(file, next) && plan_.Takes(next.length);
}

size_t ExportWork::Add(std::shared_ptr<const ExportFolder> folder, Files::iterator it)
{
    const size_t number = added_;
    if (!plan_.Empty() && !Joins(members_[number - 1], *folder, **it))
        EndRun();
    Member& member = members_[number];
    member.it = it;
    member.folder = std::move(folder);
    plan_.Add((*it)->length);
    ++added_;
    return number;
}

void ExportWork::EndRun()
{
    OrderedWork::Run run = plan_.End();
    if (run.end == run.begin)
        return;
    // Where making a file locks its folder, workers that make small files in
    // one folder side by side wait on each other, and take more time
    // together than one alone. Large members, whose time goes to their
    // bytes, go side by side.
    const Member& first = members_[run.begin];
    const bool small = run.end - run.begin > 1 || (*first.it)->length < kSmallFileBelow;
    run.group = small && MakingMembersLocksTheirFolder() ? reinterpret_cast<uintptr_t>(first.folder.get()) : 0;
    work_->Add(run);
}

ExportWork::Outcome ExportWork::Wait(size_t member, std::string* path)
{
    Member& m = members_[member];
    // Not done never happens: a run's every member is written.
    Outcome outcome = work_->Wait(member) ? m.outcome : Outcome::NotMade;
    if (m.again)
        outcome = WriteAlone(*m.folder, m.it);
    if (outcome != Outcome::Written)
        *path = m.folder->path + (*m.it)->FullName();
    m.folder.reset();  // the workers are done with it
    return outcome;
}

CREZ::Copier& ExportWork::CopierOf(unsigned worker)
{
    std::unique_ptr<CREZ::Copier>& copier = copiers_[worker];
    if (!copier)
        copier.reset(new CREZ::Copier(archive_));
    return *copier;
}

void ExportWork::WriteRun(OrderedWork::Worker& worker, const OrderedWork::Run& run)
{
    CREZ::Copier& copier = CopierOf(worker.index);
    // Without threads, the run is written on the main thread.
    const unsigned slot = work_->Threads() > 0 ? 1 + worker.index : 0;
    Files::iterator end = members_[run.end - 1].it;
    ++end;
    for (size_t i = run.begin; i < run.end; ++i) {
        Member& member = members_[i];
        // A member that found the room short holds none: it is written
        // again alone, and every member not started yet is left for then
        // too, so that which ones the room takes is what one worker gives.
        const bool start = !RoomRanShort();
        bool noRoom = false;
        if (start)
            member.outcome = Write(copier, *member.folder, member.it, end, slot, false, &noRoom);
        if (noRoom)
            roomShort_.store(true, std::memory_order_release);
        member.again = !start || noRoom;
        worker.Done(i);  // the member and its folder may go from here on
    }
}

ExportWork::Outcome ExportWork::WriteNow(const ExportFolder& folder, Files::iterator it, Files::iterator end,
                                         bool namesMayMeet, bool* noRoom)
{
    CREZ::Copier& copier = CopierOf(static_cast<unsigned>(copiers_.size() - 1));
    const Outcome outcome = Write(copier, folder, it, end, 0, namesMayMeet, noRoom);
    if (*noRoom)
        roomShort_.store(true, std::memory_order_release);
    return outcome;
}

ExportWork::Outcome ExportWork::WriteAlone(const ExportFolder& folder, Files::iterator it)
{
    work_->WaitForRunsUnderWay();
    Files::iterator next = it;
    ++next;
    bool noRoom = false;
    return Write(CopierOf(static_cast<unsigned>(copiers_.size() - 1)), folder, it, next, 0, false, &noRoom);
}

ExportWork::Outcome ExportWork::Write(CREZ::Copier& copier, const ExportFolder& folder, Files::iterator it,
                                      Files::iterator end, unsigned slot, bool namesMayMeet, bool* noRoom)
{
    const std::string name = folder.prefix + (*it)->FullName();
    if (seams::beforeMemberMade)
        seams::beforeMemberMade(name);
    // Out of sight until it is whole: a run ended in any way leaves in its
    // place the file that stood there or the complete member.
    MemberFile out;
    if (!out.Create(folder.handle, name, slot)) {
        *noRoom = out.OutOfRoom();
        return Outcome::NotMade;
    }
    copier.Attach(out);
    copier.ReadAhead(it, end);
    // A member the archive cannot give in full counts as a failed write, and
    // never takes the place of what stands there.
    if (copier.Copy(**it, folder.source, out) != CREZ::Copier::Result::Copied) {
        *noRoom = out.OutOfRoom();
        out.Discard();
        return Outcome::NotWritten;
    }
    const Outcome placed = Place(out, namesMayMeet);
    *noRoom = placed != Outcome::Written && out.OutOfRoom();
    return placed;
}

ExportWork::Outcome ExportWork::Place(MemberFile& out, bool namesMayMeet)
{
    // A file this export wrote keeps its bytes when a later member lands on
    // it: only a name the system folds into an earlier one can, and such
    // names are written here, in order. Members written side by side lie in
    // folders whose names never meet, and cost no look at their identity.
    FileId id;
    const bool identified = namesMayMeet && out.GetId(&id);
    auto ours = [this](const FileId& there) {
        std::lock_guard<std::mutex> hold(writtenLock_);
        return written_.Contains(there);
    };
    switch (out.Place(archive_, ours)) {
    case MemberFile::Placed::Done:
        if (identified) {
            std::lock_guard<std::mutex> hold(writtenLock_);
            written_.Insert(id);
        }
        return Outcome::Written;
    case MemberFile::Placed::Refused:
        return Outcome::NotMade;
    case MemberFile::Placed::Failed:
        break;
    }
    return Outcome::NotWritten;
}
