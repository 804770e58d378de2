// The folder export: the archive tree written out as folders and files
// under a target folder.
#include <cstdio>
#include <new>
#include <unordered_set>

#include "CREZ.h"
#include "CREZ_Copier.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Names.h"
#include "platform/Seams.h"
#include "platform/Signals.h"
#include "util/utils.h"

namespace {

void ReportWriteProblem(bool bad, bool eof, bool fail, const std::string& path)
{
    printf("Problems when writing file: %d %d %d\n  %s\n\n", bad ? 1 : 0, eof ? 1 : 0,
           fail ? 1 : 0, path.c_str());
}

struct FileIdHash {
    size_t operator()(const FileId& id) const
    {
        return static_cast<size_t>(id.index * 0x9e3779b97f4a7c15ull ^ id.volume);
    }
};

}  // namespace

struct CREZ::ExportState {
    explicit ExportState(InputFile* archive) : copier(archive) {}
    Copier copier;
    std::string folder;  // on disk, for contents a folder import measured
    // The files this export made, so that a later member that lands on one
    // of them (a name the system folds into an earlier one) never replaces
    // it.
    std::unordered_set<FileId, FileIdHash> written;
    bool everyMember = true;  // every member was written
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
        ExportState state(archive_.get());
        state.folder = folder_;
        if (CreateFolder(path) != 0)
            return false;
        // The target may lie behind links, as the user gave it; below it,
        // every step is taken in the folder opened before. Names are joined
        // to the target as they are: "out" puts "outA.TXT" beside "out".
        const SplitPath target = SplitAtLastSeparator(path);
        OpenFolder top;
        top.Open(target.folder);  // when it fails, every member is reported
        ProgressStart();
        barShown = true;
        SaveDirectory_ListFolder(root.get(), top, path, target.name, state);
        ProgressEnd();
        return state.everyMember;
    } catch (const std::bad_alloc&) {
        if (barShown)
            ProgressEnd();
        printf("Not enough memory to export the REZ file:\n  %s\n\n", path.c_str());
        return false;
    }
}

bool CREZ::SaveDirectory_WriteFile(Files::iterator it, Files::iterator end, const OpenFolder& folder,
                                   const std::string& name, const std::string& path, ExportState& state)
{
    if (seams::beforeMemberMade)
        seams::beforeMemberMade(name);
    // A file this export wrote keeps its bytes.
    FileId there;
    if (folder.IsOpen() && GetSingleFileId(folder, name, &there) && state.written.count(there) != 0) {
        ReportWriteProblem(false, false, true, path);
        return false;
    }
    // Whatever way this ends, a whole member or a cut one stays on disk.
    struct KeptOnSignal {
        ~KeptOnSignal() { DontRemoveFileOnSignal(); }
    } kept;
    OutputFile out;
    bool made = false;
    {
        // A run ended while the member is written takes the member with it.
        SignalsHeld held;
        // When the file to write is the archive being read, the archive's
        // bytes stay readable: every member comes out as it was stored.
        made = out.Create(folder, name, archive_.get());
        if (made)
            RemoveFileOnSignal(folder, name);
    }
    if (!made) {
        ReportWriteProblem(false, false, true, path);
        return false;
    }
    FileId id;
    if (out.GetId(&id))
        state.written.insert(id);
    state.copier.Attach(out);
    state.copier.ReadAhead(it, end);
    // A member the archive cannot give in full counts as a failed write: its
    // file never receives bytes the archive did not hold.
    bool written = state.copier.Copy(**it, state.folder, out) == Copier::Result::Copied;
    written = out.Close() && written;
    // A failed write leaves a stream bad and failed, not at its end.
    if (!written)
        ReportWriteProblem(true, false, true, path);
    return written;
}

void CREZ::SaveDirectory_ListFolder(CREZDir* dir, const OpenFolder& folder, const std::string& path,
                                    const std::string& prefix, ExportState& state)
{
    for (auto it = dir->files.begin(); it != dir->files.end(); ++it) {
        const std::string fileName = (*it)->FullName();
        // Names come from the archive: each is checked before it joins a path.
        if (!IsSafeEntryName(fileName)) {
            printf("Skipping a file whose name is not safe to write:\n  %s%s\n\n", path.c_str(),
                   fileName.c_str());
            state.everyMember = false;
        } else if (!SaveDirectory_WriteFile(it, dir->files.end(), folder, prefix + fileName,
                                            path + fileName, state)) {
            state.everyMember = false;
        }
        ++nodesDone;
    }
    ProgressAdvance();

    for (const auto& sub : dir->dirs) {
        if (!IsSafeEntryName(sub->name)) {
            printf("Skipping a directory whose name is not safe to write:\n  %s%s\n\n", path.c_str(),
                   sub->name.c_str());
            state.everyMember = false;
            ++nodesDone;
            continue;
        }
        const std::string folderPath = path + sub->name + kPathSeparator;
        // Whatever stands in its place but a file is replaced, and the folder
        // is opened without following a link, so that nothing below is
        // written anywhere but below the target.
        OpenFolder made;
        if (CreateRealFolder(folder, prefix + sub->name, folderPath, &made) != 0) {
            printf("Failed at creating a directory: \n  %s\n\n", folderPath.c_str());
            state.everyMember = false;
            break;
        }
        const std::string above = state.folder;
        state.folder = Copier::SubFolder(above, *sub);
        SaveDirectory_ListFolder(sub, made, folderPath, std::string(), state);
        state.folder = above;
        ++nodesDone;
    }
    ProgressAdvance();
}
