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

// Appends to names the bare names of the entries of the given kind that match
// the wildcard: a folder path followed by a pattern in which "*" stands for
// any run of bytes and "?" for one byte. "." and ".." never come back; on
// POSIX systems FIFOs, sockets, devices and dangling links never do either.
// The order is the system's own. For Unnamable, problemName receives the
// entry's name as near as the encoding comes.
ListingOutcome ListFolderEntries(const std::string& wildcard, EntryKind kind,
                                 std::vector<std::string>* names, std::string* problemName);
