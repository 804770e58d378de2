// The folder import: a folder tree on disk read into the archive tree,
// through the folder listings of the HGE interface.
#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "CHGE_Wrapper.h"
#include "CREZ.h"
#include "FileMeasurer.h"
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

// The reader follows the blocks of folders down to rez::kMaxNesting levels
// below the root: a folder deeper than that can be packed only empty, or the
// archive could not be read back whole. This also bounds the import's own
// recursion, whatever depth a tree on disk has.
bool ReadableAtDepth(size_t depth, bool holdsAnything, const std::string& folderPath)
{
    if (depth <= rez::kMaxNesting || !holdsAnything)
        return true;
    printf("Directories are nested too deeply to be read back, canceling loading of the directory:\n"
           "  %s\n\n", Printable(folderPath).c_str());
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

// A listed file name split at its last dot: "a.b.c" gives "a.b" and "c",
// "README" an empty extension, "x." the name "x" and an empty extension.
struct SplitName {
    std::string name;
    std::string extension;
};
SplitName SplitFileName(const std::string& fullName)
{
    const size_t dot = fullName.rfind('.');
    if (dot == std::string::npos)
        return {fullName, std::string()};
    return {fullName.substr(0, dot), fullName.substr(dot + 1)};
}

// An archive keeps a file's extension in its type field and puts the dot
// back only before an extension: a file whose name would not come back
// from the archive unchanged, or that the extraction would refuse, fails
// the import, before it could be taken for another file or passed over.
// The test is the extraction's own.
bool StorableFileName(const std::string& fullName, const SplitName& split, const std::string& folderPath)
{
    const char* problem = nullptr;
    if (split.extension.size() > rez::kTypeFieldSize)
        problem = "A file's extension longer than four characters cannot be stored in a REZ package:\n  %s%s\n\n";
    else if (fullName.back() == '.')
        problem = "A file name ending in a dot cannot be stored in a REZ package:\n  %s%s\n\n";
    else if (!IsSafeEntryName(fullName))
        problem = "A name that the extraction would refuse cannot be stored in a REZ package:\n  %s%s\n\n";
    if (problem)
        printf(problem, Printable(folderPath).c_str(), Printable(fullName).c_str());
    return !problem;
}

bool StorableFolderName(const std::string& name, const std::string& path)
{
    if (IsSafeEntryName(name))
        return true;
    printf("A name that the extraction would refuse cannot be stored in a REZ package:\n  %s\n\n",
           Printable(path).c_str());
    return false;
}

// Whether the listed file folderPath + fullName, as measured, is one a REZ
// package can hold; tells why not.
bool Storable(const FileMeasurer::Measured& measured, const std::string& folderPath, const std::string& fullName)
{
    if (!measured.readable) {
        printf("Error when trying to read a file:\n  %s%s\n\n", Printable(folderPath).c_str(),
               Printable(fullName).c_str());
        return false;
    }
    if (measured.stamp.size > UINT32_MAX) {
        printf("A file of 4 GiB or more cannot be stored in a REZ package:\n  %s%s\n\n", Printable(folderPath).c_str(),
               Printable(fullName).c_str());
        return false;
    }
    return true;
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

// What the walk has found so far, beyond the tree itself.
struct Tally {
    // The size of the package the tree makes, in 64 bits so that no tree
    // wraps it: header, contents and every entry's element.
    uint64_t packageSize = rez::kHeaderSize;
    // Names that would not come back are all told before the import fails.
    bool namesRefused = false;
    // Only a tree with contents becomes a package; a view-only one is never
    // written.
    bool limited = true;

    // Adds the share of the entry `name` in folderPath to the package;
    // false (with a message) once the package would pass what its 32-bit
    // offsets reach. Stopping there bounds the memory and time of any tree,
    // links and copies included.
    bool Add(uint64_t bytes, const std::string& folderPath, const std::string& name)
    {
        packageSize += bytes;
        if (!limited || packageSize <= rez::kMaxPosition)
            return true;
        printf("A REZ package cannot hold more than 4294967295 bytes, canceling loading of the directory at:\n"
               "  %s%s\n\n", Printable(folderPath).c_str(), Printable(name).c_str());
        return false;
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
        state.trail.Reach(folderPath);  // back from the sub-folder before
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
        const bool wasInCopy = state.inCopy;
        if (!wasInCopy && seen == PackedFolders::Seen::Before) {
            state.inCopy = true;
            state.copyReachedAt = path;
        }
        if (!state.CountPacked(1))
            return false;
        const PackedFolders::Visit visit(state.packed, known ? &id : nullptr);
        ++state.depth;
        if (!LoadDirectory_ListFolder(folderPath, name, sub, state))
            return false;
        --state.depth;
        state.inCopy = wasInCopy;
    }

    state.trail.Reach(folderPath);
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
