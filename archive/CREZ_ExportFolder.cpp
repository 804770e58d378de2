// The folder export: the archive tree written out as folders and files
// under a target folder.
#include <cstdio>
#include <new>

#include "CREZ.h"
#include "CREZ_Copier.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Names.h"
#include "util/utils.h"

namespace {

void ReportWriteProblem(bool bad, bool eof, bool fail, const std::string& path)
{
    printf("Problems when writing file: %d %d %d\n  %s\n\n", bad ? 1 : 0, eof ? 1 : 0,
           fail ? 1 : 0, path.c_str());
}

}  // namespace

struct CREZ::ExportState {
    explicit ExportState(InputFile* archive) : copier(archive) {}
    Copier copier;
    std::string folder;  // on disk, for contents a folder import measured
};

bool CREZ::SaveDirectory(std::string path)
{
    if (!root) {
        puts("Trying to save the directory file. There's no data structure loaded up in the memory!\n");
        return false;
    }
    if (!dataLoaded) {
        puts("Trying to save directory. The REZ file is not loaded in memory - it's in view-only mode.\n");
        return false;
    }
    bool barShown = false;
    try {
        // The folders stay open from one file to the next.
        FolderWalk walk;
        ExportState state(archive_.get());
        state.folder = folder_;
        if (CreateFolder(path) != 0)
            return false;
        ProgressStart();
        barShown = true;
        SaveDirectory_ListFolder(root.get(), path, state);
        ProgressEnd();
        return true;
    } catch (const std::bad_alloc&) {
        if (barShown)
            ProgressEnd();
        printf("Not enough memory to export the REZ file:\n  %s\n\n", path.c_str());
        return false;
    }
}

void CREZ::SaveDirectory_ListFolder(CREZDir* dir, std::string path, ExportState& state)
{
    for (auto it = dir->files.begin(); it != dir->files.end(); ++it) {
        const CREZFile* node = *it;
        const std::string fileName = node->FullName();
        // Names come from the archive: each is checked before it joins a path.
        if (!IsSafeEntryName(fileName)) {
            printf("Skipping a file whose name is not safe to write:\n  %s%s\n\n", path.c_str(),
                   fileName.c_str());
            ++nodesDone;
            continue;
        }
        const std::string filePath = path + fileName;
        OutputFile out;
        // When the file to write is the archive being read, the archive's
        // bytes stay readable: every member comes out as it was stored.
        if (!out.Create(filePath, archive_.get())) {
            ReportWriteProblem(false, false, true, filePath);
        } else {
            state.copier.Attach(out);
            state.copier.ReadAhead(it, dir->files.end());
            // A member the archive cannot give in full counts as a failed
            // write: its file never receives bytes the archive did not hold.
            bool written = state.copier.Copy(*node, state.folder, out) == Copier::Result::Copied;
            written = out.Close() && written;
            // A failed write leaves a stream bad and failed, not at its end.
            if (!written)
                ReportWriteProblem(true, false, true, filePath);
        }
        ++nodesDone;
    }
    ProgressAdvance();

    for (const auto& sub : dir->dirs) {
        if (!IsSafeEntryName(sub->name)) {
            printf("Skipping a directory whose name is not safe to write:\n  %s%s\n\n", path.c_str(),
                   sub->name.c_str());
            ++nodesDone;
            continue;
        }
        const std::string folderPath = path + sub->name + kPathSeparator;
        // Whatever stands in its place is replaced, so that nothing below is
        // written through a link to somewhere outside the target.
        if (CreateRealFolder(folderPath) != 0) {
            printf("Failed at creating a directory: \n  %s\n\n", folderPath.c_str());
            break;
        }
        const std::string folder = state.folder;
        state.folder = Copier::SubFolder(folder, *sub);
        SaveDirectory_ListFolder(sub, folderPath, state);
        state.folder = folder;
        ++nodesDone;
    }
    ProgressAdvance();
}
