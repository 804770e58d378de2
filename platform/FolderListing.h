// One folder's entries of one kind, as the folder listing interface needs
// them; each platform lists in its own file.
#pragma once

#include <string>
#include <vector>

enum class EntryKind {
    Folder,  // folders, and links to folders
    File,    // regular files, and links to them
};

// How a listing ended. The names it gave are the folder's whole content only
// when it was Listed.
enum class ListingOutcome {
    Listed,      // read to the end (maybe nothing matched)
    Missing,     // there is no such folder
    Unreadable,  // the folder is there but could not be read to the end
    Unnamable,   // an entry's name cannot be put in the program's own
                 // encoding (Windows: a character the code page lacks)
};

// The entries of one kind that a listing found, and how it ended for them.
struct KindListing {
    std::vector<std::string> names;
    ListingOutcome outcome = ListingOutcome::Listed;
    std::string problemName;  // for Unnamable: the entry's name, as near as the encoding comes
};

// Reads the folder of the wildcard once and appends to each kind the bare
// names of its entries that match: the wildcard is a folder path followed
// by a pattern in which "*" stands for any run of bytes and "?" for one
// byte. "." and ".." never come back; on POSIX systems FIFOs, sockets,
// devices and dangling links never do either. The order is the system's
// own. Missing and Unreadable concern the folder, so both kinds; Unnamable
// concerns the kind of the entry whose name could not be had, and that
// kind's names stop there.
void ListFolderEntries(const std::string& wildcard, KindListing* folders, KindListing* files);
