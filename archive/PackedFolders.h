// The folders a folder import has packed, by identity, so that a link is
// seen for what it leads to: a folder above, or one packed before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/Folders.h"

struct FolderIdHash {
    size_t operator()(const FolderId& id) const
    {
        const uint64_t h = (id.index ^ (id.volume << 32 | id.volume >> 32)) * 0x9e3779b97f4a7c15ull;
        return static_cast<size_t>(h >> 29);
    }
};

// Every folder packed in this run, by identity, and whether it is one of
// the folders from the top down to the one being listed. A link back to
// one of those is not followed; a folder met again elsewhere is packed
// again as a copy.
class PackedFolders {
public:
    enum class Seen { Never, Before, Above };

    Seen Find(const FolderId& id) const
    {
        const auto found = folders_.find(id);
        if (found == folders_.end())
            return Seen::Never;
        return found->second ? Seen::Above : Seen::Before;
    }

    // The folder is above everything listed while this lives.
    class Visit {
    public:
        Visit(PackedFolders& packed, const FolderId* id) : packed_(packed), id_(id)
        {
            if (id_)
                packed_.folders_[*id_] = true;
        }
        ~Visit()
        {
            if (id_)
                packed_.folders_[*id_] = false;
        }
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

    private:
        PackedFolders& packed_;
        const FolderId* id_;
    };

private:
    std::unordered_map<FolderId, bool, FolderIdHash> folders_;  // true while above
};
