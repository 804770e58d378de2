// Where the files that a patch laid over a package are found on disk. A
// file replacing a member keeps the member's stored name, which may differ
// in case from its own name on disk, so each is recorded with the folder it
// lies in and its name there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PatchSources {
    struct File {
        uint32_t folder;  // in folders
        std::string name;
    };
    std::vector<std::string> folders;  // each ending with the separator
    std::vector<File> files;

    // Records the file `name` in `folder` and returns its number. A patch
    // is laid folder by folder, so a folder is kept once for all its files.
    uint64_t Add(const std::string& folder, std::string name)
    {
        if (folders.empty() || folders.back() != folder)
            folders.push_back(folder);
        files.push_back({static_cast<uint32_t>(folders.size() - 1), std::move(name)});
        return files.size() - 1;
    }
    const std::string& FolderOf(uint64_t file) const { return folders[files[static_cast<size_t>(file)].folder]; }
    const std::string& NameOf(uint64_t file) const { return files[static_cast<size_t>(file)].name; }
};
