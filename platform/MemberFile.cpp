// What a member's file does the same way on every system: made out of sight,
// its temporary name (where it has one) in the thread's signal slot, then
// put in its place or discarded.
#include "platform/MemberFile.h"

#include "platform/Seams.h"
#include "platform/Signals.h"
#include "platform/SystemHandles.h"

MemberFile::MemberFile() : FileWriter(Rules{/*wholeWrites=*/true, /*takesMemberRoom=*/true}) {}

MemberFile::~MemberFile() { Discard(); }

void MemberFile::Drop()
{
    RemoveTemporaryName();
    seams::GiveMemberRoom(written_);
}

void MemberFile::Forget()
{
    folder_ = nullptr;
    name_.clear();
    temp_.clear();
    slot_ = 0;
}

bool MemberFile::Create(const OpenFolder& folder, const std::string& name, unsigned slot)
{
    noRoom_ = false;
    // Once a signal has come, nothing more is started: the run ends.
    if (handle_ || !folder.IsOpen() || EndingSignalCame())
        return false;
    folder_ = &folder;
    name_ = name;
    slot_ = slot;
    if (!MakeTemporary()) {
        handle_.reset();
        Forget();
        return false;
    }
    Opened();
    return true;
}

MemberFile::Placed MemberFile::Place(InputFile* reading, const std::function<bool(const FileId&)>& keep)
{
    Placed placed = Placed::Failed;
    if (handle_ && folder_ && !failed_ && Flush()) {
        if (seams::beforeMemberPlaced)
            seams::beforeMemberPlaced(name_);
        placed = PutInPlace(reading, keep);
    }
    if (placed != Placed::Done && folder_)
        Drop();
    Forget();
    // The member is in place already: a failed close still tells of a write
    // the system could not make.
    if (!CloseFile() && placed == Placed::Done)
        placed = Placed::Failed;
    failed_ = placed != Placed::Done;
    return placed;
}

void MemberFile::Discard()
{
    if (folder_) {
        Drop();
        Forget();
    }
    CloseFile();
}

MemberFile::Made MemberFile::MakeInSignalWindow(const std::string& temp,
                                                const std::function<Made(const std::string& temp)>& make)
{
    if (seams::memberNameKept)
        seams::memberNameKept(temp);
    Made made = Made::Failed;
    bool allowed;
    {
        SlotFileWindow window(slot_);
        allowed = window.Allowed();
        if (allowed)
            made = make(temp);
    }
    // Out of the window first: the handler waits for it to close. A worker
    // leaves the end to the main thread.
    if (!allowed && slot_ != 0)
        WaitForTheEnd();
    return made;
}

bool MemberFile::NameTemporary(const std::function<Made(const std::string& temp)>& make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryNameFor(name_);
        if (!RemoveFileOnSignal(*folder_, temp, slot_))
            return false;
        const Made made = MakeInSignalWindow(temp, make);
        if (made == Made::Created) {
            temp_ = temp;
            return true;
        }
        DontRemoveFileOnSignal(slot_);
        if (made == Made::Failed)
            return false;
    }
    return false;
}
