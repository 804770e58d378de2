// The folder import: a folder tree on disk read into the archive tree,
// through the folder listings of the HGE interface.
#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "CHGE_Wrapper.h"
#include "CREZ.h"
#include "REZFormat.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Names.h"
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

ListingOutcome LastListing()
{
    HGE* hge = CHGE_Wrapper::GetHGE();
    return hge ? hge->Resource_LastListing() : ListingOutcome::Listed;
}

// True when the last listing gave the folder's whole content; otherwise says
// why not. A folder read only in part would go into the archive short of
// files, with success reported, and so would a folder gone since its parent
// was listed. Only where a name was appended to a top path without a final
// separator may nothing be there: such a path is no folder that was listed.
bool ListedWhole(const std::string& folderPath, bool mayBeMissing)
{
    switch (LastListing()) {
    case ListingOutcome::Listed:
        return true;
    case ListingOutcome::Missing:
        if (mayBeMissing)
            return true;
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

// The folders from the top down to the one being listed, so that a link back
// to one of them is not followed. A folder joins while it is listed.
class Descent {
public:
    class Step {
    public:
        Step(Descent& descent, const std::string& folderPath) : descent_(descent)
        {
            FolderId id;
            known_ = GetFolderId(ListedFolder(folderPath), &id);
            if (known_)
                descent_.ids_.push_back(id);
        }
        ~Step()
        {
            if (known_)
                descent_.ids_.pop_back();
        }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        Descent& descent_;
        bool known_ = false;
    };

    // True (with a message) when the sub-folder at path is one of them.
    bool LeadsBack(const std::string& path) const
    {
        FolderId id;
        if (!GetFolderId(path + kPathSeparator, &id))
            return false;
        for (const FolderId& above : ids_)
            if (above == id) {
                printf("Skipping a directory that leads back to a directory above it:\n  %s\n\n",
                       Printable(path).c_str());
                return true;
            }
        return false;
    }

private:
    std::vector<FolderId> ids_;
};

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
bool StorableFileName(const std::string& fullName, const SplitName& split, const std::string& filePath)
{
    const char* problem = nullptr;
    if (split.extension.size() > rez::kTypeFieldSize)
        problem = "A file's extension longer than four characters cannot be stored in a REZ package:\n  %s\n\n";
    else if (fullName.back() == '.')
        problem = "A file name ending in a dot cannot be stored in a REZ package:\n  %s\n\n";
    else if (!IsSafeEntryName(fullName))
        problem = "A name that the extraction would refuse cannot be stored in a REZ package:\n  %s\n\n";
    if (problem)
        printf(problem, Printable(filePath).c_str());
    return !problem;
}

bool StorableFolderName(const std::string& name, const std::string& path)
{
    if (IsSafeEntryName(name))
        return true;
    printf("A name that the extraction would refuse cannot be stored in a REZ package:\n  %s\n\n", Printable(path).c_str());
    return false;
}

// The length of a listed file, as a REZ package can hold it.
bool MeasureFile(const std::string& filePath, FileStamp* stamp)
{
    if (!MeasureReadableFile(filePath, stamp)) {
        printf("Error when trying to read a file:\n  %s\n\n", Printable(filePath).c_str());
        return false;
    }
    if (stamp->size > UINT32_MAX) {
        printf("A file of 4 GiB or more cannot be stored in a REZ package:\n  %s\n\n", Printable(filePath).c_str());
        return false;
    }
    return true;
}

// The files of a folder, from the first name its file listing gave. Nothing
// is read now: the save copies a file when its turn comes and checks that it
// is still what was measured here.
bool LoadFiles(const char* listed, const std::string& folderPath, bool withData, CREZDir* dir)
{
    for (; listed; listed = EnumFiles(nullptr)) {
        const std::string fullName = listed;
        const std::string filePath = folderPath + fullName;
        SplitName split = SplitFileName(fullName);
        FileStamp stamp;
        if (!StorableFileName(fullName, split, filePath) || !MeasureFile(filePath, &stamp))
            return false;
        FileContents contents;
        if (withData) {
            contents.from = FileContents::From::Disk;
            contents.stamp = stamp;
        }
        const uint32_t length = static_cast<uint32_t>(stamp.size);
        CREZFile* node = dir->AddFile(0, length, 0, std::move(split.extension), std::move(split.name));
        if (node)
            node->data = std::move(contents);
    }
    return true;
}

}  // namespace

struct CREZ::ImportState {
    bool withData = false;
    // The top path ends without a separator: the names found at the top
    // level are appended to it directly, and lead where they lead.
    bool barePrefix = false;
    Descent descent;
    size_t depth = 0;  // of the folder being listed; the top is 0
};

bool CREZ::LoadDirectory(std::string path, bool data)
{
    try {
        auto newRoot = std::make_unique<CREZDir>(0, 0, 0, "ROOT");
        ImportState state;
        state.withData = data;
        state.barePrefix = path.empty() || !IsPathSeparator(path.back());
        if (!LoadDirectory_ListFolder(path, std::string(), newRoot.get(), state))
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
    const bool mayBeMissing = state.depth == 1 && state.barePrefix;
    const Descent::Step step(state.descent, folderPath);

    const std::vector<std::string> subFolders = ListSubFolders(wildcard);
    // The top folder's own listings tell whether it is there and holds
    // anything: it is not listed once more to find out.
    if (top && LastListing() == ListingOutcome::Missing)
        return ReportNothingThere(folderPath);
    if (!ListedWhole(folderPath, mayBeMissing) ||
        !ReadableAtDepth(state.depth, !subFolders.empty(), folderPath))
        return false;

    for (const std::string& name : subFolders) {
        const std::string path = folderPath + name;
        if (!StorableFolderName(name, path))
            return false;
        if (state.descent.LeadsBack(path))
            continue;
        CREZDir* sub = dir->AddDir(0, 0, 0, name);
        ++state.depth;
        if (sub && !LoadDirectory_ListFolder(folderPath, name, sub, state))
            return false;
        --state.depth;
    }

    const char* listed = EnumFiles(wildcard.c_str());
    if (top && subFolders.empty() && !listed &&
        (LastListing() == ListingOutcome::Listed || LastListing() == ListingOutcome::Missing))
        return ReportNothingThere(folderPath);
    return ListedWhole(folderPath, mayBeMissing) &&
           ReadableAtDepth(state.depth, listed != nullptr, folderPath) &&
           LoadFiles(listed, folderPath, state.withData, dir);
}
