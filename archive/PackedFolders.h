// The folders a folder import has packed, by identity, so that a link is
// seen for what it leads to: a folder above, or one packed before; and what
// bounds the copies of the latter.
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

// The entries an import packed where it first met them, and those it packed
// again in copies of folders reached once more: the copies may never
// outnumber the rest, so that however many links fan out, the work and the
// tree stay within about twice what the links lead into.
class CopyBound {
public:
    // Counts entries just packed; false once the copies outnumber the rest.
    bool Count(uint64_t entries, bool asCopies)
    {
        (asCopies ? copies_ : firstMet_) += entries;
        return copies_ <= firstMet_;
    }

private:
    uint64_t firstMet_ = 0;
    uint64_t copies_ = 0;
};
