// What output files do the same way on every system: the buffer, copies from
// an input file, and the temporary file that replaces its target only when
// it is complete.
#include "platform/Files.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include "platform/Folders.h"
#include "platform/Seams.h"
#include "platform/Signals.h"
#include "platform/SystemHandles.h"

namespace {

// A name longer than this is cut before the random part is added, so that
// the temporary name stays within what file systems allow (255 bytes).
constexpr size_t kMaxNameKept = 200;

}  // namespace

std::string TemporaryNameFor(const std::string& target)
{
    // One per thread: workers name their members side by side.
    static thread_local std::mt19937_64 random(std::random_device{}());
    const SplitPath split = SplitAtLastSeparator(target);
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return split.folder + split.name.substr(0, kMaxNameKept) + suffix;
}

bool InputFile::Open(const std::string& path)
{
    FileStamp stamp;
    if (!OpenUnmeasured(path) || !StampNow(&stamp) || !stamp.regular) {
        Close();
        return false;
    }
    stamp_ = stamp;
    return true;
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile()
{
    if (member_.folder)
        DropMember();
    if (handle_)
        CloseSystemHandle();
    if (!tempPath_.empty()) {
        Remove(tempPath_);
        DontRemoveFileOnSignal();
    }
}

void OutputFile::UseBuffer(uint8_t* buffer, size_t size)
{
    buffer_ = buffer;
    size_ = size;
}

void OutputFile::Opened()
{
    written_ = 0;
    used_ = 0;
    failed_ = false;
}

bool OutputFile::CreateBeside(const std::string& target)
{
    // Anything but a file we may write is refused before anything is made,
    // an empty path too: it names nothing a rename could replace. The
    // temporary file lies beside the file that gets replaced, so that the
    // rename stays in one folder.
    noRoom_ = false;
    std::string file;
    if (target.empty() || !FileToReplace(target, &file))
        return false;
    if (!CreateTemporary(file))
        return false;
    targetPath_ = file;
    Opened();
    return true;
}

void OutputFile::DropMember()
{
    DiscardMember();
    seams::GiveMemberRoom(written_);
}

bool OutputFile::CreateMember(const OpenFolder& folder, const std::string& name, unsigned slot)
{
    noRoom_ = false;
    // Once a signal has come, nothing more is started: the run ends.
    if (handle_ || !folder.IsOpen() || EndingSignalCame())
        return false;
    member_.folder = &folder;
    member_.name = name;
    member_.slot = slot;
    if (!MakeMemberTemporary()) {
        handle_.reset();
        member_ = Member();
        return false;
    }
    Opened();
    return true;
}

OutputFile::Placed OutputFile::PlaceMember(InputFile* reading, const std::function<bool(const FolderId&)>& keep)
{
    Placed placed = Placed::Failed;
    if (handle_ && member_.folder && !failed_ && Flush()) {
        if (seams::beforeMemberPlaced)
            seams::beforeMemberPlaced(member_.name);
        placed = PutMemberInPlace(reading, keep);
    }
    if (placed != Placed::Done && member_.folder)
        DropMember();
    member_ = Member();
    if (handle_) {
        // The member is in place already: a failed close still tells of a
        // write the system could not make.
        if (!CloseSystemHandle() && placed == Placed::Done)
            placed = Placed::Failed;
        handle_.reset();
    }
    failed_ = placed != Placed::Done;
    return placed;
}

OutputFile::Made OutputFile::MakeInSignalWindow(const std::string& temp,
                                                const std::function<Made(const std::string& temp)>& make)
{
    if (seams::memberNameKept)
        seams::memberNameKept(temp);
    Made made = Made::Failed;
    bool allowed;
    {
        MakingSlotFile making(member_.slot);
        allowed = making.Allowed();
        if (allowed)
            made = make(temp);
    }
    // Out of the window first: the handler waits for it to close. A worker
    // leaves the end to the main thread.
    if (!allowed && member_.slot != 0)
        WaitForTheEnd();
    return made;
}

bool OutputFile::NameMemberTemporary(const std::function<Made(const std::string& temp)>& make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryNameFor(member_.name);
        if (!RemoveFileOnSignal(*member_.folder, temp, member_.slot))
            return false;
        const Made made = MakeInSignalWindow(temp, make);
        if (made == Made::Created) {
            member_.temp = temp;
            return true;
        }
        DontRemoveFileOnSignal(member_.slot);
        if (made == Made::Failed)
            return false;
    }
    return false;
}

bool OutputFile::NameTemporary(const std::string& file, const std::function<Made(const std::string&)>& make)
{
    SignalsHeld held;  // no signal between making the name and registering it
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryNameFor(file);
        switch (make(temp)) {
        case Made::Created:
            tempPath_ = temp;
            RemoveFileOnSignal(temp);
            return true;
        case Made::Exists:
            continue;
        case Made::Failed:
            return false;
        }
    }
    return false;
}

bool OutputFile::Commit()
{
    if (targetPath_.empty())
        return Close();
    bool ok = handle_ && !failed_ && Flush() && ReplaceTarget();
    if (handle_) {
        CloseSystemHandle();
        handle_.reset();
    }
    if (!tempPath_.empty()) {
        if (!ok)
            Remove(tempPath_);
        tempPath_.clear();
        DontRemoveFileOnSignal();
    }
    targetPath_.clear();
    failed_ = !ok;
    return ok;
}

bool OutputFile::Ready()
{
    if (failed_ || !handle_) {
        failed_ = true;
        return false;
    }
    if (!buffer_) {
        ownBuffer_.reset(new uint8_t[kCopyBufferSize]);
        buffer_ = ownBuffer_.get();
        size_ = kCopyBufferSize;
    }
    return true;
}

bool OutputFile::Flush()
{
    if (failed_ || !handle_) {
        failed_ = true;
        return false;
    }
    const size_t n = used_;
    used_ = 0;
    return WriteOut(buffer_, n);
}

bool OutputFile::Write(const void* data, size_t n)
{
    if (!Ready())
        return false;
    // A member's bytes come in one piece, mostly: handed to the system
    // where they lie, they are not copied on the way.
    if (member_.folder && used_ == 0)
        return WriteOut(data, n);
    // Many bytes at once are handed to the system where they lie: copying
    // them into the buffer would cost more than the one more call.
    if (n > size_ - used_ || n >= kWriteThroughFrom) {
        if (!Flush())
            return false;
        if (n >= size_ || n >= kWriteThroughFrom)
            return WriteOut(data, n);
    }
    memcpy(buffer_ + used_, data, n);
    used_ += n;
    return true;
}

OutputFile::Copied OutputFile::CopyFrom(InputFile& in, uint64_t from, uint64_t n)
{
    if (!Ready())
        return Copied::WriteFailed;
    if (!in.IsOpen())
        return Copied::SourceShort;
    if (!KernelCopy(in, from, n))
        return Copied::WriteFailed;
    // What the system did not copy goes through the buffer, which also
    // tells a source that ends early from an output that fails.
    while (n > 0) {
        if (used_ == size_ && !Flush())
            return Copied::WriteFailed;
        const size_t room = size_ - used_;
        const size_t chunk = n < room ? static_cast<size_t>(n) : room;
        const size_t got = in.ReadAt(from, buffer_ + used_, chunk);
        used_ += got;
        from += got;
        n -= got;
        if (got < chunk)
            return Copied::SourceShort;
    }
    return Copied::All;
}

bool OutputFile::Close()
{
    if (member_.folder) {
        DropMember();
        member_ = Member();
    }
    if (!handle_)
        return !failed_;
    if (used_ > 0)
        Flush();
    if (!CloseSystemHandle())
        failed_ = true;
    handle_.reset();
    return !failed_;
}
