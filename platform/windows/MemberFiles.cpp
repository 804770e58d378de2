// An extracted member's file: made under a temporary name beside its place,
// marked for deletion until it is whole, then renamed into its place.
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Signals.h"
#include "platform/SystemHandles.h"

#include <mutex>
#include <shared_mutex>
#include <windows.h>

#include "FileParts.h"
#include "WidePath.h"

bool MakingMembersLocksTheirFolder() { return true; }

bool OutputFile::MakeMemberTemporary()
{
    handle_ = std::make_unique<Handle>();
    const std::wstring& folder = member_.folder->handle().path;
    return NameMemberTemporary([&](const std::string& temp) {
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
OutputFile::Placed LookAtThePlace(const std::wstring& place, HANDLE* reading, std::shared_mutex* swap,
                                  const OpenFolder& folder, const std::string& name,
                                  const std::function<bool(const FolderId&)>& keep)
{
    const DWORD attributes = GetFileAttributesW(place.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return OutputFile::Placed::Done;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return OutputFile::Placed::Refused;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return OutputFile::Placed::Done;  // the link itself is replaced
    HANDLE there = CreateFileW(place.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (there == INVALID_HANDLE_VALUE)
        return OutputFile::Placed::Done;
    BY_HANDLE_FILE_INFORMATION info;
    OutputFile::Placed placed = OutputFile::Placed::Done;
    if (Identify(there, &info)) {
        FolderId id;
        id.volume = info.dwVolumeSerialNumber;
        id.index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
        if (keep && info.nNumberOfLinks == 1 && keep(id)) {
            placed = OutputFile::Placed::Refused;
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
                    placed = OutputFile::Placed::Failed;
            }
        }
    }
    ::CloseHandle(there);
    return placed;
}

}  // namespace

OutputFile::Placed OutputFile::PutMemberInPlace(InputFile* reading,
                                                const std::function<bool(const FolderId&)>& keep)
{
    const std::wstring place = member_.folder->handle().path + WideName(member_.name);
    const bool open = reading && reading->handle_;
    const Placed looked = LookAtThePlace(place, open ? &reading->handle_->file : nullptr,
                                         open ? &reading->handle_->swap : nullptr, *member_.folder, member_.name, keep);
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
    member_.temp.clear();
    DontRemoveFileOnSignal(member_.slot);
    return Placed::Done;
}

void OutputFile::DiscardMember()
{
    if (member_.temp.empty())
        return;
    // A file still marked goes when its handle closes.
    if (!handle_ || !handle_->marked)
        DeleteFileW((member_.folder->handle().path + WideName(member_.temp)).c_str());
    DontRemoveFileOnSignal(member_.slot);
    member_.temp.clear();
}
