// Folder creation: one attempt per level, missing parents made from the
// outermost inwards, each level reporting its failure as its own call of
// CreateFolder. A loop over the levels, not a recursion: a path may have tens
// of thousands of them.
#include "utils.h"

#include <cstdio>
#include <vector>

#include "platform/Folders.h"
#include "Printable.h"

namespace {

int NotHandled(int systemCode, const std::string& path)
{
    printf("CreateFolder Error code is not handled!!! Error code: %d  Path:\n%s\n\n",
           systemCode, Printable(path).c_str());
    return kFolderNotHandled;
}

int ReportFolderCode(const std::string& path, int code)
{
    if (code == kFolderInvalidName)
        printf("Trying to create a directory with an invalid name:\n  %s\n\n", Printable(path).c_str());
    else if (code == kFolderNotHandled)
        puts("Unknown error code. Please, contact me and I'll implement it. Thanks for feedback!\n");
    return code;
}

// The length of ParentFolderOf(path.substr(0, length)), without the copy.
size_t ParentLength(const std::string& path, size_t length)
{
    size_t end = length;
    if (end > 0 && IsPathSeparator(path[end - 1]))
        --end;
    while (end > 0 && !IsPathSeparator(path[end - 1]))
        --end;
    return end;
}

// The level whose path is the first `length` bytes of path: the code of an
// attempt at it, and the report of that code. Its path is copied only for a
// message: the levels of a long path would cost their length each.
struct Level {
    const std::string& path;
    size_t length;

    std::string Path() const { return path.substr(0, length); }

    // A parent still missing after it was made, or with none left to make,
    // would start the attempts over for ever: an error that is not handled.
    int CodeOf(MakeFolderResult made, int systemCode) const
    {
        switch (made) {
        case MakeFolderResult::Created:
        case MakeFolderResult::AlreadyExists:
            return kFolderExists;
        case MakeFolderResult::InvalidName:
            return kFolderInvalidName;
        case MakeFolderResult::ParentMissing:
        case MakeFolderResult::NotHandled:
            break;
        }
        return NotHandled(systemCode, Path());
    }

    int Report(int code) const { return code == kFolderExists ? code : ReportFolderCode(Path(), code); }
};

// The work of CreateFolder_Wrapper: the path's own code is its caller's to
// report.
int CreateLevels(const std::string& path)
{
    FolderLadder ladder;
    int systemCode = 0;
    // Up from the path, while a level's parent is missing: the lengths of
    // the levels tried, the path's own first.
    std::vector<size_t> tried{path.size()};
    size_t above = ParentLength(path, path.size());
    MakeFolderResult made = ladder.Make(path, path.size(), above, &systemCode);
    while (made == MakeFolderResult::ParentMissing && above > 0) {
        tried.push_back(above);
        above = ParentLength(path, above);
        made = ladder.Make(path, tried.back(), above, &systemCode);
    }
    int code = Level{path, tried.back()}.CodeOf(made, systemCode);
    // Down again. Each level above the path's own reports its code as its
    // own call of CreateFolder; below a level that exists now, the next one
    // is attempted a second time, and that attempt reports its failure too.
    for (size_t i = tried.size() - 1; i > 0; --i) {
        code = Level{path, tried[i]}.Report(code);
        if (code != kFolderExists)
            continue;
        const Level next{path, tried[i - 1]};
        made = ladder.Make(path, next.length, tried[i], &systemCode);
        code = next.Report(next.CodeOf(made, systemCode));
    }
    return code;
}

}  // namespace

std::string ParentFolderOf(const std::string& path, PathStyle style)
{
    // One trailing separator is passed over, no more.
    const bool trailing = !path.empty() && IsPathSeparator(path.back(), style);
    return SplitAtLastSeparator(trailing ? path.substr(0, path.size() - 1) : path, style).folder;
}

int CreateFolder_Wrapper(std::string path)
{
    return CreateLevels(path);
}

int ReportRealFolder(MakeFolderResult result, int systemCode, const std::string& path)
{
    switch (result) {
    case MakeFolderResult::Created:
    case MakeFolderResult::AlreadyExists:
        return kFolderExists;
    case MakeFolderResult::InvalidName:
        return ReportFolderCode(path, kFolderInvalidName);
    case MakeFolderResult::ParentMissing:  // its folder went: nothing to make it in
    case MakeFolderResult::NotHandled:
        break;
    }
    return ReportFolderCode(path, NotHandled(systemCode, path));
}

int CreateFolder(std::string path)
{
    return ReportFolderCode(path, CreateFolder_Wrapper(path));
}
