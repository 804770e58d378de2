// The trail's folders as descriptors, each opened in the one above it.
#include "platform/FolderTrail.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "AtFolder.h"
#include "EntryReader.h"
#include "PathAt.h"
#include "platform/Descriptors.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Names.h"
#include "platform/SystemHandles.h"

// The folder at the first `end` bytes of the trail's path.
struct FolderTrail::Level {
    size_t end;
    int fd;
    bool readable = false;  // open for reading its entries too
    bool read = false;      // its entries read through fd
};

FolderTrail::FolderTrail() : here_(AT_FDCWD), mostHeld_(kMostFoldersPerTrail) {}

FolderTrail::~FolderTrail() { Release(); }

void FolderTrail::Release() const
{
    for (const Level& level : levels_) {
        close(level.fd);
        HeldOneLess();
    }
    levels_.clear();
}

bool FolderTrail::GaveBackDescriptors() const
{
    if ((errno != EMFILE && errno != ENFILE) || levels_.empty())
        return false;
    mostHeld_ = levels_.size() / 2;
    Release();
    here_ = -1;
    return true;
}

void FolderTrail::Reach(const std::string& path)
{
    path_ = path;
    SplitPath split = SplitAtLastSeparator(path);
    prefix_ = std::move(split.name);
    const std::string& folder = split.folder;
    // The levels kept are those whose paths are a prefix of both.
    size_t common = 0;
    while (common < folder.size() && common < folder_.size() && folder[common] == folder_[common])
        ++common;
    while (!levels_.empty() && levels_.back().end > common) {
        close(levels_.back().fd);
        HeldOneLess();
        levels_.pop_back();
    }
    folder_ = folder;
    here_ = folder_.empty() ? AT_FDCWD : OpenHere();
}

bool FolderTrail::MeasureReadableFile(const std::string& name, FileStamp* stamp) const
{
    if (here_ == -1)
        return ::MeasureReadableFile(path_ + name, stamp);
    return MeasureReadableFileAt(here_, InFolder(name).c_str(), stamp);
}

bool FolderTrail::GetFolderId(const std::string& name, EntryId* id) const
{
    if (here_ == -1)
        return ::GetFolderId(path_ + name + '/', id);
    return FolderIdAt(here_, InFolder(name).c_str(), id);
}

bool FolderTrail::IsLink(const std::string& name) const
{
    if (here_ == -1)
        return ::IsLink(path_ + name);
    return IsLinkAt(here_, InFolder(name).c_str());
}

bool FolderTrail::OpenUnmeasured(InputFile& in, const std::string& name) const
{
    if (here_ == -1)
        return in.OpenUnmeasured(path_ + name);
    in.Close();
    const int fd = OpenReadableAt(here_, InFolder(name).c_str());
    if (fd < 0)
        return GaveBackDescriptors() && in.OpenUnmeasured(path_ + name);
    in.handle_ = std::make_unique<InputFile::Handle>();
    in.handle_->fd = fd;
    return true;
}

void FolderTrail::ListEntries(const std::string& pattern, KindListing* folders, KindListing* files) const
{
    if (here_ == -1)
        return ListFolderEntries(path_ + pattern, folders, files);
    Level* held = levels_.empty() || levels_.back().fd != here_ ? nullptr : &levels_.back();
    if (held && held->readable) {
        ListOpenFolder(here_, !held->read, InFolder(pattern), folders, files);
        held->read = true;
    } else {
        ListFolderAt(here_, ".", InFolder(pattern), folders, files);
    }
    if (folders->outcome == ListingOutcome::Unreadable && GaveBackDescriptors())
        ListFolderEntries(path_ + pattern, folders, files);
}

// The descriptor of folder_, opened from the deepest level held, or from
// its whole path when none leads there; -1 when it cannot be held.
int FolderTrail::OpenHere()
{
    if (levels_.empty()) {
        if (mostHeld_ == 0 || !MayHoldOne())
            return -1;
        PathAt at(folder_);
        bool readable = false;
        const int fd = at.ok() ? OpenLevel(at.dir(), at.name(), true, &readable) : -1;
        if (fd < 0) {
            HeldOneLess();
            if (errno == EMFILE || errno == ENFILE)
                mostHeld_ = 0;
            return -1;
        }
        Hold(folder_.size(), fd, readable);
        return fd;
    }
    size_t pos = levels_.back().end;
    int dir = levels_.back().fd;
    while (pos < folder_.size()) {
        size_t end = folder_.find('/', pos);
        const std::string name = folder_.substr(pos, end - pos);
        while (end < folder_.size() && folder_[end] == '/')  // "a//b/" names "a/b/"
            ++end;
        if (!MayHoldOne())
            return -1;
        bool readable = false;
        const int fd = OpenLevel(dir, name.c_str(), end >= folder_.size(), &readable);
        if (fd < 0) {
            HeldOneLess();
            // The descriptors held are given back for the lookups by path.
            GaveBackDescriptors();
            return -1;
        }
        Hold(end == std::string::npos ? folder_.size() : end, fd, readable);
        dir = fd;
        pos = end;
    }
    return dir;
}

// The folder stood in is listed through the trail lent to the listings: it
// is opened for reading too, where its rights allow, and read from the
// descriptor held. Any other level only passes through.
int FolderTrail::OpenLevel(int dir, const char* name, bool here, bool* readable) const
{
    *readable = false;
    if (here && Lent() == this)
        return OpenListableFolder(dir, name, 0, readable);
    return openat(dir, name, kPassThroughFolder);
}

void FolderTrail::Hold(size_t end, int fd, bool readable)
{
    levels_.push_back(Level{end, fd, readable});
    if (levels_.size() > mostHeld_) {
        close(levels_.front().fd);
        HeldOneLess();
        levels_.erase(levels_.begin());
    }
}
