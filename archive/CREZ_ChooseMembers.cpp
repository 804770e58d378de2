// The members a path names, taken out of the held tree into a tree of their
// own: the nodes named, everything below a folder named, and the folders
// above them, each with its place, size, extra word and where its contents
// lie. Nothing of the contents is read here.
#include <cassert>

#include "CREZ.h"
#include "MemberPath.h"

namespace {

void CopyFile(const CREZFile& file, CREZDir& into)
{
    CREZFile* copy = into.AddFile(file.offset, file.length, file.extra, file.extension, file.name);
    // The names come from one directory, where they were already unique.
    assert(copy);
    copy->data = file.data;
}

void CopyEverything(const CREZDir& from, CREZDir& into)
{
    for (const CREZFile* file : from.files)
        CopyFile(*file, into);
    for (const CREZDir* sub : from.dirs) {
        CREZDir* copy = into.AddDir(sub->offset, sub->length, sub->extra, sub->name);
        assert(copy);
        CopyEverything(*sub, *copy);
    }
}

// Whether the path's levels from `level` on name anything in dir.
bool NamesAnything(const CREZDir& dir, const MemberPath& path, size_t level)
{
    const bool last = level + 1 == path.Levels();
    if (last) {
        for (const CREZFile* file : dir.files)
            if (path.Matches(level, file->FullName()))
                return true;
    }
    for (const CREZDir* sub : dir.dirs)
        if (path.Matches(level, sub->name) && (last || NamesAnything(*sub, path, level + 1)))
            return true;
    return false;
}

// Copies what the path's levels from `level` on name in from into `into`,
// in the order it is held. A folder goes in only when something below it
// is named, so that the tree holds no folder the path did not lead to.
void CopyNamed(const CREZDir& from, const MemberPath& path, size_t level, CREZDir& into)
{
    const bool last = level + 1 == path.Levels();
    if (last) {
        for (const CREZFile* file : from.files)
            if (path.Matches(level, file->FullName()))
                CopyFile(*file, into);
    }
    for (const CREZDir* sub : from.dirs) {
        if (!path.Matches(level, sub->name) || (!last && !NamesAnything(*sub, path, level + 1)))
            continue;
        CREZDir* copy = into.AddDir(sub->offset, sub->length, sub->extra, sub->name);
        assert(copy);
        if (last)
            CopyEverything(*sub, *copy);
        else
            CopyNamed(*sub, path, level + 1, *copy);
    }
}

}  // namespace

bool CREZ::HoldNamed(const CREZ& whole, const MemberPath& path)
{
    if (!whole.root || path.Levels() == 0 || !NamesAnything(*whole.root, path, 0))
        return false;
    auto named = std::make_unique<CREZDir>(whole.root->offset, whole.root->length, whole.root->extra,
                                           whole.root->name);
    CopyNamed(*whole.root, path, 0, *named);
    Install(std::move(named), whole.dataLoaded, whole.archive_, whole.folder_);
    return true;
}
