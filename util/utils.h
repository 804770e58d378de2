// Creating a folder together with its missing parents, reporting failures.
#pragma once

#include <string>

#include "platform/Names.h"

class OpenFolder;
enum class MakeFolderResult;

// Result codes of the folder creation.
enum : int {
    kFolderExists = 0,       // created now, or something of that name was there
    kFolderInvalidName = 1,  // the system rejected the name
    kFolderNotHandled = 2,   // any other failure
};

// Creates the folder and its missing parents; prints the message for a code
// other than 0. Callers take 0 to mean the folder exists now.
int CreateFolder(std::string path);
// Does the work of CreateFolder; prints only the message for an error that
// is not handled.
int CreateFolder_Wrapper(std::string path);
// CreateFolder for a folder that must be a real one, as an extraction makes
// below its target: `name` in parent, reported as `path`, opened into *made
// (see MakeRealFolder). 0 also for a regular file in its place, which stays;
// *made is then left closed.
int CreateRealFolder(const OpenFolder& parent, const std::string& name, const std::string& path,
                     OpenFolder* made);
// What CreateRealFolder returns and prints for MakeRealFolder's outcome, for
// a caller that makes the folder before its messages are due.
int ReportRealFolder(MakeFolderResult result, int systemCode, const std::string& path);

// The folder above a path: up to and including the last separator, one
// trailing separator passed over; empty when no separator is left.
std::string ParentFolderOf(const std::string& path, PathStyle style = kHostStyle);
