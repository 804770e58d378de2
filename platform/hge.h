// The folder listing the import works through: an interface made by
// hgeCreate, listing the sub-folders or the files matching a wildcard.
//
// What it reads depends on more than its arguments: while a
// FolderTrail::Lend lives on the calling thread, a wildcard in the folder
// that the lent trail stands in is read through the trail (from the folder
// it holds open, where it holds one), not looked up along its path. A walk
// lends its trail so that the names it lists and the entries it then looks
// up through the trail come from the one folder, even if a folder on its
// path is renamed meanwhile; and a walk that lends its trail lists only
// where the trail stands.
#pragma once

#include <string>
#include <vector>

#include "FolderListing.h"

constexpr int HGE_VERSION = 0x180;

class HGE {
public:
    // A wildcard starts a new listing and returns its first name; null
    // continues the current one. Null comes back when nothing is left or the
    // folder cannot be listed (Resource_LastListing tells which). Names are
    // bare, never "." or "..", sorted by bytes, and valid until the next call.
    // A wildcard call reads the folder, except one that follows a call with
    // the same wildcard for the other kind: that one takes its names from
    // the same reading, which found both kinds.
    const char* Resource_EnumFolders(const char* wildcard = nullptr);
    const char* Resource_EnumFiles(const char* wildcard = nullptr);
    // How the last listing that a wildcard started ended: its names are the
    // folder's whole content only when it was Listed.
    ListingOutcome Resource_LastListing() const { return outcome_; }
    // After Unnamable: the entry's name, as near as the encoding comes.
    const char* Resource_ProblemName() const { return problemName_.c_str(); }
    // Destroys the interface.
    void Release();

private:
    friend HGE* hgeCreate(int version);
    HGE() = default;
    ~HGE() = default;
    // Lists the folder of the wildcard whole and sorts it by bytes.
    void Start(const char* wildcard, EntryKind kind);
    const char* Next();

    std::vector<std::string> listing_;
    size_t next_ = 0;
    ListingOutcome outcome_ = ListingOutcome::Listed;
    std::string problemName_;
    // The other kind found by the last reading, for the call right after.
    KindListing other_;
    EntryKind otherKind_ = EntryKind::Folder;
    std::string otherWildcard_;
    bool otherKept_ = false;
};

// Returns the interface, or null when the version is not supported.
HGE* hgeCreate(int version);
