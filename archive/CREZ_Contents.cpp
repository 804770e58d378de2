// Copying a file node's contents from where they lie (memory, the archive the
// tree was read from, or a file on disk) to an output, one file at a time.
#include "CREZ_Copier.h"

#include "FileRuns.h"
#include "PatchSources.h"
#include "platform/FolderTrail.h"
#include "platform/Folders.h"

namespace {

// Reads a file that a folder import measured, then checks that it is still
// that file: the stamp taken after the read differs from the import's if
// the file changed before or during the read, or another took its place.
// read gives the outcome of the reading alone.
// The file is found under `name` in the folder the trail stands in.
template <typename Read>
CREZ::Copier::Result ReadMeasured(const CREZFile& file, const std::string& name, const FolderTrail& folder,
                                  Read read)
{
    using Result = CREZ::Copier::Result;
    InputFile in;
    if (!folder.OpenUnmeasured(in, name))
        return Result::Unreadable;
    const Result result = read(in);
    FileStamp after;
    if (!in.StampNow(&after) || !after.regular)
        return Result::Unreadable;
    if (result == Result::WriteFailed)
        return result;
    return result == Result::Copied && after == file.data.stamp ? Result::Copied : Result::Changed;
}

}  // namespace

CREZ::Copier::Copier(InputFile* archive, const PatchSources* patch)
    : archive_(archive), patch_(patch), buffer_(new uint8_t[kCopyBufferSize]), trail_(new FolderTrail)
{
}

CREZ::Copier::~Copier() = default;

void CREZ::Copier::Attach(FileWriter& out) { out.UseBuffer(buffer_.get(), kCopyBufferSize); }

std::string CREZ::Copier::SubFolderPath(const std::string& folder, const CREZDir& dir)
{
    return folder + dir.name + kPathSeparator;
}

CREZ::Copier::Result CREZ::Copier::Copy(const CREZFile& file, const std::string& folder,
                                         FileWriter& out)
{
    const FileContents& contents = file.data;
    switch (contents.from) {
    case FileContents::From::None:
        return Result::Unreadable;
    case FileContents::From::Memory:
        return out.Write(contents.bytes.get(), file.length) ? Result::Copied : Result::WriteFailed;
    case FileContents::From::Archive:
        if (!archive_)
            return Result::Unreadable;
        if (const uint8_t* bytes = ReadAheadHolds(contents.at, file.length))
            return out.Write(bytes, file.length) ? Result::Copied : Result::WriteFailed;
        // Anything the window does not hold (a large member, or the archive
        // ended early) is read here, which tells a short archive.
        return Outcome(out.CopyFrom(*archive_, contents.at, file.length));
    case FileContents::From::Disk:
        return CopyMeasured(file, folder, file.FullName(), out);
    case FileContents::From::Patch:
        if (!patch_)
            return Result::Unreadable;
        return CopyMeasured(file, patch_->FolderOf(contents.at), patch_->NameOf(contents.at), out);
    }
    return Result::Unreadable;
}

CREZ::Copier::Result CREZ::Copier::CopyMeasured(const CREZFile& file, const std::string& folder,
                                                 const std::string& name, FileWriter& out)
{
    // A save takes a folder's files one after the other: the folder is
    // reached once for them all.
    if (folder != trail_->Path())
        trail_->Reach(folder);
    return ReadMeasured(file, name, *trail_,
                        [&](InputFile& in) { return Outcome(out.CopyFrom(in, 0, file.length)); });
}

CREZ::Copier::Result CREZ::Copier::CopyArchiveRun(Files::iterator next, Files::iterator end, FileWriter& out,
                                                   size_t* taken)
{
    *taken = 0;
    if (!archive_)
        return Result::Unreadable;
    const Files::iterator first = next;
    uint64_t bytes = (*first)->length;
    size_t members = 1;
    for (const CREZFile* last = *first; ++next != end && (*next)->data.from == FileContents::From::Archive &&
                                        FollowsInArchive(*last, **next);
         last = *next) {
        bytes += (*next)->length;
        ++members;
    }
    const uint64_t start = out.Position();
    const Result result = Outcome(out.CopyFrom(*archive_, (*first)->data.at, bytes));
    if (result == Result::Copied) {
        *taken = members;
        return result;
    }
    // The members before the one the copy stopped in were copied whole.
    uint64_t copied = out.Position() - start;
    for (Files::iterator it = first; *taken < members && copied >= (*it)->length; ++it, ++*taken)
        copied -= (*it)->length;
    return result;
}

CREZ::Copier::Result CREZ::Copier::ReadFromDisk(const CREZFile& file, const FolderTrail& folder,
                                                 uint8_t* into)
{
    return ReadMeasured(file, file.FullName(), folder, [&](InputFile& in) {
        return in.ReadAt(0, into, file.length) == file.length ? Result::Copied : Result::Changed;
    });
}

void CREZ::Copier::ReadAhead(Files::iterator next, Files::iterator end)
{
    // Small members come through the window, which saves a read per member;
    // larger ones are copied straight from the archive, by the kernel where
    // it can.
    const CREZFile& file = **next;
    if (!archive_ || !SmallArchiveMember(file) || ReadAheadHolds(file.data.at, file.length))
        return;
    RunPlanner run(kCopyBufferSize);
    run.Add(file.length);
    const CREZFile* last = &file;
    for (++next; next != end; ++next) {
        const CREZFile& after = **next;
        if (!SmallArchiveMember(after) || !FollowsInArchive(*last, after) || !run.Takes(after.length))
            break;
        run.Add(after.length);
        last = &after;
    }
    if (!ahead_)
        ahead_.reset(new uint8_t[kCopyBufferSize]);
    aheadAt_ = file.data.at;
    const uint64_t runEnd = last->data.at + last->length;
    aheadSize_ = archive_->ReadAt(aheadAt_, ahead_.get(), static_cast<size_t>(runEnd - aheadAt_));
}

const uint8_t* CREZ::Copier::ReadAheadHolds(uint64_t at, size_t n) const
{
    if (!ahead_ || at < aheadAt_ || at - aheadAt_ > aheadSize_ || n > aheadSize_ - (at - aheadAt_))
        return nullptr;
    return ahead_.get() + (at - aheadAt_);
}

std::string CREZ::Copier::SourcePath(const CREZFile& file, const std::string& folder) const
{
    if (file.data.from == FileContents::From::Patch && patch_)
        return patch_->FolderOf(file.data.at) + patch_->NameOf(file.data.at);
    return folder + file.FullName();
}

CREZ::Copier::Result CREZ::Copier::Outcome(FileWriter::Copied copied)
{
    switch (copied) {
    case FileWriter::Copied::All:
        return Result::Copied;
    case FileWriter::Copied::SourceShort:
        return Result::Unreadable;
    case FileWriter::Copied::WriteFailed:
        break;
    }
    return Result::WriteFailed;
}
