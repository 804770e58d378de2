// No folder is held open: the system takes a path whole in one call either
// way, and a folder held open could not be moved or removed meanwhile.
#include "platform/FolderTrail.h"

#include "platform/Files.h"
#include "platform/Folders.h"

struct FolderTrail::Level {};

FolderTrail::FolderTrail() : mostHeld_(0) {}

FolderTrail::~FolderTrail() = default;

void FolderTrail::Release() const {}

bool FolderTrail::GaveBackDescriptors() const { return false; }

void FolderTrail::Reach(const std::string& path) { path_ = path; }

bool FolderTrail::MeasureReadableFile(const std::string& name, FileStamp* stamp) const
{
    return ::MeasureReadableFile(path_ + name, stamp);
}

bool FolderTrail::GetFolderId(const std::string& name, EntryId* id) const
{
    return ::GetFolderId(path_ + name + '\\', id);
}

bool FolderTrail::IsLink(const std::string& name) const { return ::IsLink(path_ + name); }

bool FolderTrail::OpenUnmeasured(InputFile& in, const std::string& name) const
{
    return in.OpenUnmeasured(path_ + name);
}

void FolderTrail::ListEntries(const std::string& pattern, KindListing* folders, KindListing* files) const
{
    ListFolderEntries(path_ + pattern, folders, files);
}
