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

ListingOutcome LastListing()
{
    HGE* hge = CHGE_Wrapper::GetHGE();
    return hge ? hge->Resource_LastListing() : ListingOutcome::Listed;
}

// True when the last listing gave the folder's whole content; otherwise says
// why not. A folder read only in part would go into the archive short of
// files, with success reported. A missing folder holds nothing: below a top
// path without a final separator the names lead to such places.
bool ListedWhole(const std::string& folderPath)
{
    switch (LastListing()) {
    case ListingOutcome::Listed:
    case ListingOutcome::Missing:
        return true;
    case ListingOutcome::Unnamable:
        printf("A name cannot be held in the system's code page, canceling loading of the directory:\n"
               "  %s%s\n\n", folderPath.c_str(), CHGE_Wrapper::GetHGE()->Resource_ProblemName());
        return false;
    case ListingOutcome::Unreadable:
        break;
    }
    printf("Error when trying to list a directory:\n  %s\n\n", folderPath.c_str());
    return false;
}

// The reader follows the blocks of folders down to rez::kMaxNesting levels
// below the root: a folder deeper than that can be packed only empty, or the
// archive could not be read back whole.
bool ReadableAtDepth(size_t depth, bool holdsAnything, const std::string& folderPath)
{
    if (depth <= rez::kMaxNesting || !holdsAnything)
        return true;
    printf("Directories are nested too deeply to be read back, canceling loading of the directory:\n"
           "  %s\n\n", folderPath.c_str());
    return false;
}

bool ReportNothingThere(const std::string& path)
{
    printf("Either a specified directory is empty, or it doesn't exist:\n  %s\n\n", path.c_str());
    return false;
}

// The folder that a folder path lists: the path itself when it ends with a
// separator; for a bare prefix, the folder holding it.
std::string ListedFolder(const std::string& folderPath)
{
    const std::string folder = SplitAtLastSeparator(folderPath).folder;
    return folder.empty() ? "." : folder;
}

bool OnPath(const std::vector<FolderId>& descent, const FolderId& id)
{
    for (const FolderId& above : descent)
        if (above == id)
            return true;
    return false;
}

}  // namespace

struct CREZ::ImportState {
    bool withData = false;
    // The folders from the top down to the one being listed, so that a link
    // back to one of them is not followed.
    std::vector<FolderId> descent;
    size_t depth = 0;  // of the folder being listed; the top is 0
};

bool CREZ::LoadDirectory(std::string path, bool data)
{
    try {
        auto newRoot = std::make_unique<CREZDir>(0, 0, 0, "ROOT");
        ImportState state;
        state.withData = data;
        if (!LoadDirectory_ListFolder(path, std::string(), newRoot.get(), state))
            return false;
        Install(std::move(newRoot), data, nullptr, path);
        return true;
    } catch (const std::bad_alloc&) {
        printf("Not enough memory to load the directory:\n  %s\n\n", path.c_str());
        return false;
    }
}

bool CREZ::LoadDirectory_ListFolder(const std::string& basePath, const std::string& folderName,
                                    CREZDir* dir, ImportState& state)
{
    const std::string folderPath =
        folderName.empty() ? basePath : basePath + folderName + kPathSeparator;
    const std::string wildcard = folderPath + "*";

    FolderId self;
    const bool known = GetFolderId(ListedFolder(folderPath), &self);
    if (known)
        state.descent.push_back(self);

    std::vector<std::string> subFolders;
    for (const char* name = EnumFolders(wildcard.c_str()); name; name = EnumFolders(nullptr))
        subFolders.emplace_back(name);
    // The top folder's own listings tell whether it is there and holds
    // anything: it is not listed once more to find out.
    const bool top = state.depth == 0;
    if (top && LastListing() == ListingOutcome::Missing)
        return ReportNothingThere(folderPath);
    if (!ListedWhole(folderPath) || !ReadableAtDepth(state.depth, !subFolders.empty(), folderPath))
        return false;

    for (const std::string& name : subFolders) {
        FolderId id;
        if (GetFolderId(folderPath + name + kPathSeparator, &id) && OnPath(state.descent, id)) {
            printf("Skipping a directory that leads back to a directory above it:\n  %s\n\n",
                   (folderPath + name).c_str());
            continue;
        }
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
    if (!ListedWhole(folderPath) || !ReadableAtDepth(state.depth, listed != nullptr, folderPath))
        return false;
    for (; listed; listed = EnumFiles(nullptr)) {
        const std::string fullName = listed;
        const size_t dot = fullName.rfind('.');
        std::string name = dot == std::string::npos ? fullName : fullName.substr(0, dot);
        std::string extension = dot == std::string::npos ? std::string() : fullName.substr(dot + 1);
        const std::string filePath = folderPath + fullName;

        FileStamp stamp;
        if (!MeasureReadableFile(filePath, &stamp)) {
            printf("Error when trying to read a file:\n  %s\n\n", filePath.c_str());
            return false;
        }
        if (stamp.size > UINT32_MAX) {
            printf("A file of 4 GiB or more cannot be stored in a REZ package:\n  %s\n\n",
                   filePath.c_str());
            return false;
        }
        const uint32_t length = static_cast<uint32_t>(stamp.size);
        // Nothing is read now: the save copies the file when its turn comes
        // and checks that it is still what was measured here.
        FileContents contents;
        if (state.withData) {
            contents.from = FileContents::From::Disk;
            contents.stamp = stamp;
        }

        CREZFile* node = dir->AddFile(0, length, 0, std::move(extension), std::move(name));
        if (node) {
            if (node->FullName() != fullName)
                contents.listedName = fullName;
            node->data = std::move(contents);
        }
    }

    if (known)
        state.descent.pop_back();
    return true;
}
