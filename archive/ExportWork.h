// The member files of an extraction, made, written and closed by worker
// threads, a run of members of one folder at a time, while the thread that
// makes the folders and prints takes the outcomes back in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CREZ_Copier.h"
#include "FileIdSet.h"
#include "FileRuns.h"
#include "OrderedWork.h"
#include "platform/Folders.h"

class MemberFile;

// A folder members go to, open while members of it may be written.
struct ExportFolder {
    OpenFolder handle;
    std::string path;    // as messages show it
    std::string prefix;  // put before member names ("out" puts "outA.TXT" beside it)
    std::string source;  // on disk, for contents a folder import measured
};

class ExportWork {
public:
    using Files = NodeList<CREZFile>;

    enum class Outcome : uint8_t {
        Written,
        NotMade,     // the file could not be made, or was one this export wrote
        NotWritten,  // made, but its bytes could not all be written
    };

    // members: how many members at most will be added. threads: 0 writes
    // each run on the thread that waits for it.
    ExportWork(InputFile* archive, size_t members, unsigned threads);
    ~ExportWork();
    ExportWork(const ExportWork&) = delete;
    ExportWork& operator=(const ExportWork&) = delete;

    // Queues the member at `it` of folder, which the member holds open until
    // it is waited for; returns its number. Members of one folder added in a
    // row may share a run. Members whose names the system may take for one
    // another must not be queued in one folder.
    size_t Add(std::shared_ptr<const ExportFolder> folder, Files::iterator it);
    // The members added since the last run form one: nothing added later
    // joins it.
    void EndRun();
    // Waits for the member, in the order added, and lets go of its folder.
    // When it was not written, *path gets the path its messages show.
    // Throws std::bad_alloc when writing it ran out of memory.
    //
    // A member that found no room on its volume while others were written
    // beside it, and every member a worker would start after that, is
    // written again here, alone, once the members under way are done: as
    // one worker writes them, when their turn comes.
    Outcome Wait(size_t member, std::string* path);

    // Writes the member at `it` now, on the calling thread; `end`: where
    // the members read with it in one go end. namesMayMeet: its folder's
    // names may meet (see Write). *noRoom: whether it found no room.
    Outcome WriteNow(const ExportFolder& folder, Files::iterator it, Files::iterator end, bool namesMayMeet,
                     bool* noRoom);

    // Whether a member found no room on its volume: every member from then
    // on is best written alone, in order.
    bool RoomRanShort() const { return roomShort_.load(std::memory_order_acquire); }

private:
    struct Member {
        Member() : it(NoFiles().end()) {}
        static const Files& NoFiles()
        {
            static const Files none;
            return none;
        }
        Files::iterator it;
        // Held from Add until the member is waited for: a worker writes
        // into it meanwhile.
        std::shared_ptr<const ExportFolder> folder;
        Outcome outcome = Outcome::NotMade;
        bool again = false;  // to be written alone when waited for
    };
    // slot: the calling thread's for removal on a signal (Signals.h).
    // namesMayMeet: the folder holds names the system may take for one
    // another, and the member is written in order. *noRoom: whether it
    // failed for lack of room.
    Outcome Write(CREZ::Copier& copier, const ExportFolder& folder, Files::iterator it, Files::iterator end,
                  unsigned slot, bool namesMayMeet, bool* noRoom);
    // Writes the member on the calling thread once no member is under way.
    Outcome WriteAlone(const ExportFolder& folder, Files::iterator it);
    // Puts the whole member written to out in its place.
    Outcome Place(MemberFile& out, bool namesMayMeet);
    void WriteRun(OrderedWork::Worker& worker, const OrderedWork::Run& run);
    CREZ::Copier& CopierOf(unsigned worker);
    // Whether next, of folder, joins the run that last ends.
    bool Joins(const Member& last, const ExportFolder& folder, const CREZFile& next) const;

    InputFile* archive_;
    // Sized once: workers read members while more are added.
    std::vector<Member> members_;
    size_t added_ = 0;
    RunPlanner plan_;
    // One copier per worker, and the last for WriteNow.
    std::vector<std::unique_ptr<CREZ::Copier>> copiers_;

    // The files this export made, so that a later member that lands on one
    // of them (a name the system folds into an earlier one) never replaces
    // it.
    std::mutex writtenLock_;
    FileIdSet written_;

    std::atomic<bool> roomShort_{false};

    std::unique_ptr<OrderedWork> work_;  // last: its threads end first
};
