// The folder listing interface: each wildcard call lists the folder whole,
// sorts the names, then hands them out one by one.
#include "hge.h"

#include <algorithm>
#include <cassert>

#include "FolderListing.h"
#include "FolderTrail.h"
#include "Names.h"
#include "Seams.h"

namespace {

// Byte order, whatever the locale, so that a folder packs into the same
// archive on every machine and file system. The sort moves small keys, most
// of them told apart by their leading bytes alone, and the names are moved
// into place once.
void SortByBytes(std::vector<std::string>& names)
{
    struct Key {
        uint64_t head;
        std::string* name;
    };
    std::vector<Key> keys;
    keys.reserve(names.size());
    for (std::string& name : names)
        keys.push_back({LeadingBytes(name), &name});
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.head != b.head ? a.head < b.head : a.name->compare(*b.name) < 0;
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Key& key : keys)
        sorted.push_back(std::move(*key.name));
    names.swap(sorted);
}

// A folder that the walk listing it stands in is read through its trail,
// not looked up along its path again.
void ListEntries(const std::string& wildcard, KindListing* folders, KindListing* files)
{
    const FolderTrail* trail = FolderTrail::Lent();
    if (trail && wildcard.compare(0, trail->Path().size(), trail->Path()) == 0) {
        const std::string pattern = wildcard.substr(trail->Path().size());
        if (SplitAtLastSeparator(pattern).folder.empty())
            return trail->ListEntries(pattern, folders, files);
    }
    // A walk that lent its trail and lists elsewhere has lost its place: the
    // names would come from one folder and its lookups through the trail
    // from another.
    assert(!trail);
    ListFolderEntries(wildcard, folders, files);
}

}  // namespace

const char* HGE::Resource_EnumFolders(const char* wildcard)
{
    if (wildcard)
        Start(wildcard, EntryKind::Folder);
    return Next();
}

const char* HGE::Resource_EnumFiles(const char* wildcard)
{
    if (wildcard)
        Start(wildcard, EntryKind::File);
    return Next();
}

void HGE::Release()
{
    delete this;
}

void HGE::Start(const char* wildcard, EntryKind kind)
{
    listing_.clear();
    next_ = 0;
    outcome_ = ListingOutcome::Unreadable;  // until it has ended
    KindListing asked;
    if (otherKept_ && otherKind_ == kind && otherWildcard_ == wildcard) {
        asked = std::move(other_);
        otherKept_ = false;
    } else {
        otherKept_ = false;
        other_ = KindListing();  // its memory free before the next reading
        KindListing folders, files;
        ListEntries(wildcard, &folders, &files);
        const bool wantFolders = kind == EntryKind::Folder;
        asked = std::move(wantFolders ? folders : files);
        other_ = std::move(wantFolders ? files : folders);
        otherKind_ = wantFolders ? EntryKind::File : EntryKind::Folder;
        otherWildcard_ = wildcard;
        otherKept_ = true;
    }
    listing_ = std::move(asked.names);
    outcome_ = asked.outcome;
    problemName_ = std::move(asked.problemName);
    SortByBytes(listing_);
}

const char* HGE::Next()
{
    if (next_ >= listing_.size())
        return nullptr;
    return listing_[next_++].c_str();
}

HGE* hgeCreate(int version)
{
    if (version != HGE_VERSION || seams::listingInterfaceRefused)
        return nullptr;
    return new HGE();
}
