// The checks a folder import makes of each entry, and their messages.
#include "ImportChecks.h"

#include <cstdio>

#include "platform/Names.h"
#include "util/Printable.h"

SplitName SplitFileName(const std::string& fullName)
{
    const size_t dot = fullName.rfind('.');
    if (dot == std::string::npos)
        return {fullName, std::string()};
    return {fullName.substr(0, dot), fullName.substr(dot + 1)};
}

// An archive keeps a file's extension in its type field and puts the dot
// back only before an extension: a file whose name would not come back
// from the archive unchanged, or that the extraction would refuse, fails
// the import, before it could be taken for another file or passed over.
// The test is the extraction's own.
bool StorableFileName(const std::string& fullName, const SplitName& split, const std::string& folderPath)
{
    const char* problem = nullptr;
    if (split.extension.size() > rez::kTypeFieldSize)
        problem = "A file's extension longer than four characters cannot be stored in a REZ package:\n  %s%s\n\n";
    else if (fullName.back() == '.')
        problem = "A file name ending in a dot cannot be stored in a REZ package:\n  %s%s\n\n";
    else if (!IsSafeEntryName(fullName))
        problem = "A name that the extraction would refuse cannot be stored in a REZ package:\n  %s%s\n\n";
    if (problem)
        printf(problem, Printable(folderPath).c_str(), Printable(fullName).c_str());
    return !problem;
}

bool StorableFolderName(const std::string& name, const std::string& path)
{
    if (IsSafeEntryName(name))
        return true;
    printf("A name that the extraction would refuse cannot be stored in a REZ package:\n  %s\n\n",
           Printable(path).c_str());
    return false;
}

bool Storable(const FileMeasurer::Measured& measured, const std::string& folderPath, const std::string& fullName)
{
    if (!measured.readable) {
        printf("Error when trying to read a file:\n  %s%s\n\n", Printable(folderPath).c_str(),
               Printable(fullName).c_str());
        return false;
    }
    if (measured.stamp.size > UINT32_MAX) {
        printf("A file of 4 GiB or more cannot be stored in a REZ package:\n  %s%s\n\n", Printable(folderPath).c_str(),
               Printable(fullName).c_str());
        return false;
    }
    return true;
}

// The reader follows the blocks of folders down to rez::kMaxNesting levels
// below the root: a folder deeper than that can be packed only empty, or the
// archive could not be read back whole. This also bounds the import's own
// recursion, whatever depth a tree on disk has.
bool ReadableAtDepth(size_t depth, bool holdsAnything, const std::string& folderPath)
{
    if (depth <= rez::kMaxNesting || !holdsAnything)
        return true;
    printf("Directories are nested too deeply to be read back, canceling loading of the directory:\n"
           "  %s\n\n", Printable(folderPath).c_str());
    return false;
}

bool Tally::Add(uint64_t bytes, const std::string& folderPath, const std::string& name)
{
    packageSize += bytes;
    if (!limited || packageSize <= rez::kMaxPosition)
        return true;
    printf("A REZ package cannot hold more than 4294967295 bytes, canceling loading of the directory at:\n"
           "  %s%s\n\n", Printable(folderPath).c_str(), Printable(name).c_str());
    return false;
}
