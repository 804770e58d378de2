/*
 * Turns a typed folder path into one ending in a separator, leaving empty or already-terminated
 * input alone; packing appends one only when the result names a folder.
 */
#include "FolderPaths.h"

#include "platform/Folders.h"

namespace {

bool EndsWithSeparator(const std::string& path, PathStyle style)
{
    return !path.empty() && IsPathSeparator(path.back(), style);
}

}  // namespace

std::string ExtractionTarget(const std::string& typed, PathStyle style)
{
    if (typed.empty() || EndsWithSeparator(typed, style))
        return typed;
    return typed + PreferredSeparator(style);
}

std::string PackingSource(const std::string& typed)
{
    if (typed.empty() || EndsWithSeparator(typed, kHostStyle))
        return typed;
    const std::string folder = typed + kPathSeparator;
    FolderId id;
    // If GetFolderId fails on the extended path, the typed text comes back unchanged.
    return GetFolderId(folder, &id) ? folder : typed;
}
