// Laying a folder tree on disk over a package held in memory: a file that
// matches a member replaces its contents, any other file or folder is added.
// Names are matched as the game's platform compares them, ASCII letters of
// either case alike, so a patch made on any system finds its members.
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "CREZ.h"
#include "PatchSources.h"
#include "platform/Folders.h"
#include "util/AsciiFold.h"
#include "util/Printable.h"

namespace {

// A name and an extension folded into one key: a zero byte, which no stored
// name holds, keeps "ab"+"c" apart from "a"+"bc".
std::string FoldedKey(std::string_view name, std::string_view extension = {})
{
    std::string key;
    key.reserve(name.size() + 1 + extension.size());
    for (const char c : name)
        key += FoldAscii(c);
    key += '\0';
    for (const char c : extension)
        key += FoldAscii(c);
    return key;
}

struct PatchCounts {
    unsigned replaced = 0;
    unsigned added = 0;
    unsigned dirsAdded = 0;
};

// One pass over the patch tree, folder by folder, beside the package tree.
class Overlay {
public:
    explicit Overlay(PatchSources& sources) : sources_(sources) {}

    // Lays the patch folder `from`, found on disk at diskFolder, over `into`.
    void Folder(CREZDir& into, const CREZDir& from, const std::string& diskFolder)
    {
        RefuseNamesThatMeet(from, diskFolder);
        std::unordered_map<std::string, CREZFile*> members;
        if (!from.files.empty())
            for (CREZFile* member : into.files)
                members.emplace(FoldedKey(member->name, member->extension), member);  // the first one stays
        for (const CREZFile* file : from.files) {
            const auto found = members.find(FoldedKey(file->name, file->extension));
            if (found != members.end()) {
                TakeContents(*found->second, *file, diskFolder);
                ++counts.replaced;
            } else {
                AddFile(into, *file, diskFolder);
            }
        }
        std::unordered_map<std::string, CREZDir*> folders;
        if (!from.dirs.empty())
            for (CREZDir* folder : into.dirs)
                folders.emplace(FoldedKey(folder->name), folder);
        for (const CREZDir* sub : from.dirs) {
            const std::string subFolder = diskFolder + sub->name + kPathSeparator;
            const auto found = folders.find(FoldedKey(sub->name));
            if (found != folders.end())
                Folder(*found->second, *sub, subFolder);
            else
                AddFolder(into, *sub, subFolder);
        }
    }

    PatchCounts counts;
    bool refused = false;

private:
    // Two names of one patch folder that differ only in case would both
    // land on one member, or one name of the package: neither is taken.
    void RefuseNamesThatMeet(const CREZDir& from, const std::string& diskFolder)
    {
        std::unordered_map<std::string, const CREZFile*> files;
        for (const CREZFile* file : from.files) {
            const auto taken = files.emplace(FoldedKey(file->name, file->extension), file);
            if (!taken.second)
                Refuse("Two files of the patch differ only in case and would be one file of the REZ package:\n"
                       "  %s\n  %s\n\n",
                       diskFolder + taken.first->second->FullName(), diskFolder + file->FullName());
        }
        std::unordered_map<std::string, const CREZDir*> folders;
        for (const CREZDir* folder : from.dirs) {
            const auto taken = folders.emplace(FoldedKey(folder->name), folder);
            if (!taken.second)
                Refuse("Two directories of the patch differ only in case and would be one directory of the "
                       "REZ package:\n  %s\n  %s\n\n",
                       diskFolder + taken.first->second->name, diskFolder + folder->name);
        }
    }

    void Refuse(const char* format, const std::string& first, const std::string& second)
    {
        printf(format, Printable(first).c_str(), Printable(second).c_str());
        refused = true;
    }

    // The member keeps its place, its stored name and its extra word.
    void TakeContents(CREZFile& member, const CREZFile& file, const std::string& diskFolder)
    {
        member.length = file.length;
        member.data.from = FileContents::From::Patch;
        member.data.bytes.reset();
        member.data.stamp = file.data.stamp;
        member.data.at = sources_.Add(diskFolder, file.FullName());
    }

    void AddFile(CREZDir& into, const CREZFile& file, const std::string& diskFolder)
    {
        CREZFile* added = into.AddFile(0, file.length, 0, file.extension, file.name);
        if (!added)
            return;  // not after a folded match: the package held no such name
        TakeContents(*added, file, diskFolder);
        ++counts.added;
    }

    void AddFolder(CREZDir& into, const CREZDir& from, const std::string& diskFolder)
    {
        CREZDir* added = into.AddDir(0, 0, 0, from.name);
        if (!added)
            return;
        ++counts.dirsAdded;
        Folder(*added, from, diskFolder);
    }

    PatchSources& sources_;
};

}  // namespace

bool CREZ::PatchWith(const std::string& path)
{
    if (!root || !dataLoaded)
        return false;
    CREZ patch;
    if (!patch.LoadDirectory(path, true))
        return false;
    try {
        if (!patch_)
            patch_ = std::make_shared<PatchSources>();
        Overlay overlay(*patch_);
        overlay.Folder(*root, *patch.root, patch.folder_);
        if (overlay.refused)
            return false;
        nodesTotal = root->GetNodesCount();
        printf("Files replaced: %u, files added: %u, directories added: %u\n\n", overlay.counts.replaced,
               overlay.counts.added, overlay.counts.dirsAdded);
        return true;
    } catch (const std::bad_alloc&) {
        printf("Not enough memory to load the directory:\n  %s\n\n", Printable(path).c_str());
        return false;
    }
}
