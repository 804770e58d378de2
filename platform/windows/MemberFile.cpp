// An extracted member's file: made under a temporary name beside its place,
// marked for deletion until it is whole, then renamed into its place.
#include "platform/MemberFile.h"
#include "platform/Folders.h"
#include "platform/Signals.h"
#include "platform/SystemHandles.h"

#include <mutex>
#include <shared_mutex>
#include <windows.h>

#include "FileParts.h"
#include "WidePath.h"

bool MakingMembersLocksTheirFolder() { return true; }

bool MemberFile::MakeTemporary()
{
    handle_ = std::make_unique<Handle>();
    const std::wstring& folder = folder_->handle().path;
    return NameTemporary([&](const std::string& temp) {
        // Shared for deletion, so that Ctrl+C can remove it while it is open.
        HANDLE file = CreateFileW((folder + WideName(temp)).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                return Made::Exists;
            NoteFailure();
            return Made::Failed;
        }
        handle_->file = file;
        // Gone with the process however it ends, until the commit.
        handle_->marked = MarkForDeletion(file, true);
        return Made::Created;
    });
}

namespace {

// What stands at place, looked at without following a link: Refused for a
// folder or a file `keep` answers true for. A file `reading` has open is
// first copied aside for it, so that it goes on reading the same bytes.
MemberFile::Placed LookAtThePlace(const std::wstring& place, HANDLE* reading, std::shared_mutex* swap,
                                  const OpenFolder& folder, const std::string& name,
                                  const std::function<bool(const FileId&)>& keep)
{
    const DWORD attributes = GetFileAttributesW(place.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return MemberFile::Placed::Done;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return MemberFile::Placed::Refused;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return MemberFile::Placed::Done;  // the link itself is replaced
    HANDLE there = CreateFileW(place.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (there == INVALID_HANDLE_VALUE)
        return MemberFile::Placed::Done;
    BY_HANDLE_FILE_INFORMATION info;
    MemberFile::Placed placed = MemberFile::Placed::Done;
    if (Identify(there, &info)) {
        FileId id;
        id.volume = info.dwVolumeSerialNumber;
        id.index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
        if (keep && info.nNumberOfLinks == 1 && keep(id)) {
            placed = MemberFile::Placed::Refused;
        } else if (reading) {
            // Workers may be reading the archive meanwhile: the swap waits
            // for their reads, and is made once.
            auto reads = [&] {
                BY_HANDLE_FILE_INFORMATION read;
                return Identify(*reading, &read) && SameFile(info, read);
            };
            bool same = false;
            {
                std::shared_lock<std::shared_mutex> hold(*swap);
                same = reads();
            }
            if (same) {
                std::unique_lock<std::shared_mutex> alone(*swap);
                if (reads() && !ReadFromPrivateCopy(reading, folder, name))
                    placed = MemberFile::Placed::Failed;
            }
        }
    }
    ::CloseHandle(there);
    return placed;
}

}  // namespace

MemberFile::Placed MemberFile::PutInPlace(InputFile* reading,
                                          const std::function<bool(const FileId&)>& keep)
{
    const std::wstring place = folder_->handle().path + WideName(name_);
    const bool open = reading && reading->handle_;
    const Placed looked = LookAtThePlace(place, open ? &reading->handle_->file : nullptr,
                                         open ? &reading->handle_->swap : nullptr, *folder_, name_, keep);
    if (looked != Placed::Done) {
        if (looked == Placed::Failed)
            NoteFailure();  // the copy of the archive aside may have found no room
        return looked;
    }
    if (handle_->marked) {
        if (!MarkForDeletion(handle_->file, false)) {
            NoteFailure();
            return Placed::Failed;
        }
        handle_->marked = false;
    }
    if (!RenameByHandle(handle_->file, place)) {
        NoteFailure();
        return Placed::Failed;
    }
    temp_.clear();
    DontRemoveFileOnSignal(slot_);
    return Placed::Done;
}

void MemberFile::RemoveTemporaryName()
{
    if (temp_.empty())
        return;
    // A file still marked goes when its handle closes.
    if (!handle_ || !handle_->marked)
        DeleteFileW((folder_->handle().path + WideName(temp_)).c_str());
    DontRemoveFileOnSignal(slot_);
    temp_.clear();
}

bool MemberFile::GetId(FileId* id) const
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle_ || !Identify(handle_->file, &info))
        return false;
    id->volume = info.dwVolumeSerialNumber;
    id->index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return true;
}
