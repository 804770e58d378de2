// The folder import: a folder tree on disk read into the archive tree,
// through the folder listings of the HGE interface.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "CHGE_Wrapper.h"
#include "CREZ.h"
#include "FileMeasurer.h"
#include "ImportChecks.h"
#include "PackedFolders.h"
#include "REZFormat.h"
#include "platform/Files.h"
#include "platform/FolderTrail.h"
#include "platform/Folders.h"
#include "platform/Names.h"
#include "platform/Workers.h"
#include "util/Printable.h"

namespace {

const char* EnumFolders(const char* wildcard)
{
    HGE* hge = CHGE_Wrapper::GetHGE();
    return hge ? hge->Resource_EnumFolders(wildcard) : nullptr;
}

const char* EnumFiles(const char* wildcard)
{
    HGE* hge = CHGE_Wrapper::GetHGE();
    return hge ? hge->Resource_EnumFiles(wildcard) : nullptr;
}

// The whole folder listing comes first: no sub-folder is visited while it runs.
std::vector<std::string> ListSubFolders(const std::string& wildcard)
{
    std::vector<std::string> names;
    for (const char* name = EnumFolders(wildcard.c_str()); name; name = EnumFolders(nullptr))
        names.emplace_back(name);
    return names;
}

// Without the interface nothing was listed: never taken for an empty folder.
ListingOutcome LastListing()
{
    HGE* hge = CHGE_Wrapper::GetHGE();
    return hge ? hge->Resource_LastListing() : ListingOutcome::Unreadable;
}

// True when the last listing gave the folder's whole content; otherwise says
// why not. A folder read only in part would go into the archive short of
// files, with success reported, and so would a folder gone since its parent
// was listed, or one that a top path without a final separator listed but
// that is not where its name, appended to that path, leads.
bool ListedWhole(const std::string& folderPath)
{
    switch (LastListing()) {
    case ListingOutcome::Listed:
        return true;
    case ListingOutcome::Missing:
        break;
    case ListingOutcome::Unnamable:
        printf("A name cannot be held in the system's code page, canceling loading of the directory:\n"
               "  %s%s\n\n", Printable(folderPath).c_str(),
               Printable(CHGE_Wrapper::GetHGE()->Resource_ProblemName()).c_str());
        return false;
    case ListingOutcome::Unreadable:
        break;
    }
    printf("Error when trying to list a directory:\n  %s\n\n", Printable(folderPath).c_str());
    return false;
}

bool ReportNothingThere(const std::string& path)
{
    printf("Either a specified directory is empty, or it doesn't exist:\n  %s\n\n", Printable(path).c_str());
    return false;
}

// The folder that a folder path lists: the path itself when it ends with a
// separator; for a bare prefix, the folder holding it.
std::string ListedFolder(const std::string& folderPath)
{
    const std::string folder = SplitAtLastSeparator(folderPath).folder;
    return folder.empty() ? "." : folder;
}

// The package a packing writes, when it was there before the walk began. It
// may lie in the folder being packed (an earlier run's output): there it is
// passed over, not packed into itself.
struct PackageBeingWritten {
    bool there = false;
    FileId id;

    // Whether the listed file folderPath + name, as measured, is that
    // package. The stamp holds the file's number but not its volume: only a
    // file of the package's number, or one that could not be measured, is
    // looked at again.
    bool Is(const FileMeasurer::Measured& measured, const std::string& folderPath, const std::string& name) const
    {
        if (!there || (measured.readable && measured.stamp.id != id.index))
            return false;
        FileId found;
        return GetFileId(folderPath + name, &found) && found == id;
    }
};

// The files of a folder, from the first name its file listing gave; the
// trail stands in the folder. Nothing is read now: the save copies a file
// when its turn comes and checks that it is still what was measured here.
// All are measured first, on several threads; what is told of them comes
// in the listing's order.
bool LoadFiles(const char* listed, const std::string& folderPath, const FolderTrail& trail, bool withData,
               CREZDir* dir, Tally& tally, FileMeasurer& measurer, const PackageBeingWritten& package)
{
    std::vector<std::string> names;
    for (; listed; listed = EnumFiles(nullptr))
        names.emplace_back(listed);
    const std::vector<FileMeasurer::Measured>& measured =
        measurer.Measure(names, [&trail](const std::string& name, FileStamp* stamp) {
            return trail.MeasureReadableFile(name, stamp);
        });
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& fullName = names[i];
        if (package.Is(measured[i], folderPath, fullName)) {
            printf("The REZ file being written is not packed into itself:\n  %s%s\n\n",
                   Printable(folderPath).c_str(), Printable(fullName).c_str());
            continue;
        }
        SplitName split = SplitFileName(fullName);
        if (!StorableFileName(fullName, split, folderPath)) {
            tally.namesRefused = true;
            continue;
        }
        if (!Storable(measured[i], folderPath, fullName))
            return false;
        const FileStamp& stamp = measured[i].stamp;
        FileContents contents;
        if (withData) {
            contents.from = FileContents::From::Disk;
            contents.stamp = stamp;
        }
        const uint32_t length = static_cast<uint32_t>(stamp.size);
        const uint64_t element = rez::ElementSize(rez::kFileElementId, split.name.size());
        CREZFile* node = dir->AddFile(0, length, 0, std::move(split.extension), std::move(split.name));
        if (!node)
            continue;
        node->data = std::move(contents);
        if (!tally.Add(length + element, folderPath, fullName))
            return false;
    }
    return true;
}

void ReportLinkInCopy(const std::string& path)
{
    printf("A directory packed again through a link holds another link to a directory, canceling loading "
           "of the directory:\n  %s\n\n", Printable(path).c_str());
}

}  // namespace

struct CREZ::ImportState {
    bool withData = false;
    PackageBeingWritten package;
    PackedFolders packed;
    // Below a folder that was packed before in this run: a copy, in which
    // a link to a folder is not followed, so that links cannot multiply
    // the tree level upon level.
    bool inCopy = false;
    std::string copyReachedAt;  // the path of the copy's top, the link to it
    CopyBound copies;
    Tally tally;
    size_t depth = 0;  // of the folder being listed; the top is 0
    // The folders from the top down to the one being listed, open: each
    // entry is looked up in its own folder, whatever the depth.
    FolderTrail trail;
    // With one worker, every file is measured on this thread.
    FileMeasurer measurer{WorkerCount() > 1 ? WorkerCount() : 0};

    // Counts entries just packed against the bound on copies; past it, the
    // import fails at the way into the copy that passed it.
    bool CountPacked(size_t entries)
    {
        if (copies.Count(entries, inCopy))
            return true;
        ReportLinkInCopy(copyReachedAt);
        return false;
    }

    // The walk one level down, into the sub-folder `path` of the folder
    // `from`, while this lives (a copy entered there if `intoCopy`); then
    // back in `from`, the trail standing there again for the lookups and
    // listings of its next entries. Going back may need memory: running out
    // there is thrown as anywhere in the import. An exception thrown below
    // leaves the trail where it is, as the import is over.
    class Descent {
    public:
        Descent(ImportState& state, const std::string& from, const std::string& path, bool intoCopy)
            : state_(state), from_(from), wasInCopy_(state.inCopy), exceptions_(std::uncaught_exceptions())
        {
            if (intoCopy && !wasInCopy_) {
                state_.copyReachedAt = path;
                state_.inCopy = true;
            }
            ++state_.depth;
        }
        ~Descent() noexcept(false)
        {
            --state_.depth;
            state_.inCopy = wasInCopy_;
            if (std::uncaught_exceptions() == exceptions_)
                state_.trail.Reach(from_);
        }
        Descent(const Descent&) = delete;
        Descent& operator=(const Descent&) = delete;

    private:
        ImportState& state_;
        const std::string& from_;
        const bool wasInCopy_;
        const int exceptions_;
    };
};

bool CREZ::LoadDirectory(std::string path, bool data)
{
    return LoadDirectory(std::move(path), data, std::string());
}

bool CREZ::LoadDirectory(std::string path, bool data, const std::string& packageBeingWritten)
{
    try {
        auto newRoot = std::make_unique<CREZDir>(0, 0, 0, "ROOT");
        ImportState state;
        state.withData = data;
        state.tally.limited = data;
        state.package.there =
            !packageBeingWritten.empty() && GetFileId(packageBeingWritten, &state.package.id);
        FolderId top;
        const bool known = GetFolderId(ListedFolder(path), &top);
        const PackedFolders::Visit visit(state.packed, known ? &top : nullptr);
        const FolderTrail::Lend lend(state.trail);
        if (!LoadDirectory_ListFolder(path, std::string(), newRoot.get(), state) || state.tally.namesRefused)
            return false;
        Install(std::move(newRoot), data, nullptr, path);
        return true;
    } catch (const std::bad_alloc&) {
        printf("Not enough memory to load the directory:\n  %s\n\n", Printable(path).c_str());
        return false;
    }
}

// One folder: its sub-folders' names, each sub-folder whole, then its files.
bool CREZ::LoadDirectory_ListFolder(const std::string& basePath, const std::string& folderName,
                                    CREZDir* dir, ImportState& state)
{
    const std::string folderPath =
        folderName.empty() ? basePath : basePath + folderName + kPathSeparator;
    const std::string wildcard = folderPath + "*";
    const bool top = state.depth == 0;
    // Stood in while this folder is listed: each sub-folder's Descent
    // brings the trail back here.
    state.trail.Reach(folderPath);

    const std::vector<std::string> subFolders = ListSubFolders(wildcard);
    // The top folder's own listings tell whether it is there and holds
    // anything: it is not listed once more to find out.
    if (top && LastListing() == ListingOutcome::Missing)
        return ReportNothingThere(folderPath);
    if (!ListedWhole(folderPath) ||
        !ReadableAtDepth(state.depth, !subFolders.empty(), folderPath))
        return false;

    for (const std::string& name : subFolders) {
        const std::string path = folderPath + name;
        if (!StorableFolderName(name, path)) {
            state.tally.namesRefused = true;
            continue;
        }
        FolderId id;
        const bool known = state.trail.GetFolderId(name, &id);
        const PackedFolders::Seen seen = known ? state.packed.Find(id) : PackedFolders::Seen::Never;
        if (seen == PackedFolders::Seen::Above) {
            printf("Skipping a directory that leads back to a directory above it:\n  %s\n\n", Printable(path).c_str());
            continue;
        }
        if (state.inCopy && state.trail.IsLink(name)) {
            ReportLinkInCopy(path);
            return false;
        }
        CREZDir* sub = dir->AddDir(0, 0, 0, name);
        if (!sub)
            continue;
        if (!state.tally.Add(rez::ElementSize(rez::kDirElementId, name.size()), folderPath, name))
            return false;
        const ImportState::Descent descent(state, folderPath, path, seen == PackedFolders::Seen::Before);
        if (!state.CountPacked(1))
            return false;
        const PackedFolders::Visit visit(state.packed, known ? &id : nullptr);
        if (!LoadDirectory_ListFolder(folderPath, name, sub, state))
            return false;
    }

    const char* listed = EnumFiles(wildcard.c_str());
    if (top && subFolders.empty() && !listed &&
        (LastListing() == ListingOutcome::Listed || LastListing() == ListingOutcome::Missing))
        return ReportNothingThere(folderPath);
    return ListedWhole(folderPath) &&
           ReadableAtDepth(state.depth, listed != nullptr, folderPath) &&
           LoadFiles(listed, folderPath, state.trail, state.withData, dir, state.tally, state.measurer,
                     state.package) &&
           state.CountPacked(dir->FileCount());
}
