// Writing the archive tree as a REZ file, with the progress bar.
#include <cassert>
#include <cinttypes>
#include <iterator>
#include <cstring>
#include <new>
#include <vector>

#include "CREZ.h"
#include "REZFormat.h"
#include "CREZ_Copier.h"
#include "platform/Files.h"
#include "platform/Folders.h"

namespace {

// The size of the archive that a directory's contents (its files' bytes, the
// blocks below it, its own block) take, in 64 bits so that no tree can wrap.
uint64_t ContentsSize(const CREZDir& dir)
{
    uint64_t size = 0;
    for (const auto& file : dir.files)
        size += uint64_t{file->length} + rez::kFileElementFixedSize + file->name.size() +
                rez::kFileNameEndSize;
    for (const auto& sub : dir.dirs)
        size += ContentsSize(*sub) + rez::kDirElementFixedSize + sub->name.size() + rez::kDirNameEndSize;
    return size;
}

// The places a save changes, kept so that a failed save can put them back
// and the tree still describes the file it was read from.
void SavePlaces(const CREZDir& dir, std::vector<uint32_t>& places)
{
    places.push_back(dir.offset);
    places.push_back(dir.length);
    for (const auto& file : dir.files)
        places.push_back(file->offset);
    for (const auto& sub : dir.dirs)
        SavePlaces(*sub, places);
}

void RestorePlaces(CREZDir& dir, const std::vector<uint32_t>& places, size_t& next)
{
    dir.offset = places[next++];
    dir.length = places[next++];
    for (const auto& file : dir.files)
        file->offset = places[next++];
    for (const auto& sub : dir.dirs)
        RestorePlaces(*sub, places, next);
}

// A file whose contents could not be had is told here; a failed write is
// told once at the end.
void ReportUnsaved(CREZ::Copier::Result result, const std::string& filePath, bool* reported)
{
    using Result = CREZ::Copier::Result;
    if (result == Result::Unreadable)
        printf("Error when reading a file, canceling saving of the REZ file:\n  %s\n\n", filePath.c_str());
    else if (result == Result::Changed)
        printf("A file has changed since the directory was loaded, canceling saving of the REZ file:\n"
               "  %s\n\n", filePath.c_str());
    else
        return;
    *reported = true;
}

}  // namespace

// The open output and the copier that fills it.
struct CREZ::WriteState {
    WriteState(OutputFile& out, Copier& copier) : out(out), copier(copier) {}
    OutputFile& out;
    Copier& copier;
    std::string folder;  // on disk, for contents a folder import measured
    bool reported = false;  // a file's fault has been told: no second message

    bool Stopped() const { return reported || out.Failed(); }

    // Offsets are final as they are taken: the whole layout was checked to
    // fit in 32 bits before the first byte went out.
    uint32_t Position() const
    {
        assert(out.Position() <= rez::kMaxPosition);
        return static_cast<uint32_t>(out.Position());
    }
};

bool CREZ::SaveREZ(std::string path)
{
    if (!root) {
        printf("Trying to save REZ file. There's no data structure loaded up in the memory!\n\n");
        return false;
    }
    if (!dataLoaded) {
        printf("Error! Trying to save REZ file that is in view-only mode! No actual data is loaded.\n\n");
        return false;
    }
    const uint64_t archiveSize = rez::kHeaderSize + ContentsSize(*root);
    if (archiveSize > rez::kMaxPosition) {
        printf("Error! Trying to save REZ file larger than 4294967295 bytes (%" PRIu64 " bytes):\n  %s\n\n",
               archiveSize, path.c_str());
        return false;
    }
    std::vector<uint32_t> places;
    bool barShown = false;
    try {
        SavePlaces(*root, places);
        // The folders of the files read stay open from one to the next.
        FolderWalk walk;
        // Written beside the target and renamed over it when whole, so that a
        // failed save leaves no partial archive and an earlier file as it was.
        // A folder, or a file that may not be written, is refused here.
        OutputFile out;
        if (!out.CreateBeside(path)) {
            printf("Error when trying to open REZ file for writing:\n  %s\n\n", path.c_str());
            return false;
        }
        Copier copier(archive_.get());
        copier.Attach(out);
        WriteState state(out, copier);
        state.folder = folder_;

        uint8_t header[rez::kHeaderSize];
        memcpy(header, rez::kHeaderText, rez::kHeaderTextSize);
        for (size_t i = 0; i < std::size(rez::kHeaderWords); ++i)
            rez::WriteU32(header + rez::kHeaderTextSize + 4 * i, rez::kHeaderWords[i]);
        header[rez::kHeaderSize - 1] = 0;
        out.Write(header, sizeof header);

        ProgressStart();
        barShown = true;
        SaveREZ_WriteDirectory(root.get(), state);
        ProgressEnd();

        uint8_t words[8];
        rez::WriteU32(words, root->offset);
        rez::WriteU32(words + 4, root->length);
        if (!state.reported)
            out.WriteAt(rez::kRootOffsetPos, words, sizeof words);

        if (state.reported || out.Failed() || !out.Commit()) {
            size_t next = 0;
            RestorePlaces(*root, places, next);
            if (!state.reported)
                printf("Error when trying to write REZ file:\n  %s\n\n", path.c_str());
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // The output, if made, is gone with its scope; the tree changes only
        // once the places are kept.
        if (barShown) {
            ProgressEnd();
            size_t next = 0;
            RestorePlaces(*root, places, next);
        }
        printf("Not enough memory to write REZ file:\n  %s\n\n", path.c_str());
        return false;
    }
}

void CREZ::SaveREZ_WriteDirectory(CREZDir* dir, WriteState& state)
{
    OutputFile& out = state.out;
    for (auto it = dir->files.begin(); it != dir->files.end(); ++it) {
        CREZFile* file = *it;
        file->offset = state.Position();
        state.copier.ReadAhead(it, dir->files.end());
        const Copier::Result result = state.copier.Copy(*file, state.folder, out);
        if (result != Copier::Result::Copied) {
            ReportUnsaved(result, Copier::SourcePath(*file, state.folder), &state.reported);
            return;
        }
        ++nodesDone;
    }
    // Written bytes are handed over before a dot shows, so that a write that
    // fails is reported before any progress past it.
    if (ProgressDue() && !out.Flush())
        return;
    ProgressAdvance();

    const std::string folder = state.folder;
    for (const auto& sub : dir->dirs) {
        if (state.Stopped())
            return;
        state.folder = Copier::SubFolder(folder, *sub);
        SaveREZ_WriteDirectory(sub, state);
        state.folder = folder;
        ++nodesDone;
    }
    if (state.Stopped())
        return;
    if (ProgressDue() && !out.Flush())
        return;
    ProgressAdvance();

    dir->offset = state.Position();
    // Element by element through the output's buffer: a folder of many
    // entries needs no block-sized memory.
    static const uint8_t kZeros[2] = {0, 0};
    for (const auto& file : dir->files) {
        uint8_t head[rez::kFileElementFixedSize];
        rez::WriteU32(head + rez::kElementIdAt, rez::kFileElementId);
        rez::WriteU32(head + rez::kElementOffsetAt, file->offset);
        rez::WriteU32(head + rez::kElementLengthAt, file->length);
        rez::WriteU32(head + rez::kElementExtraAt, file->extra);
        rez::WriteU32(head + rez::kFileTagAt, rez::kFileTag);
        rez::WriteTypeField(head + rez::kFileTypeAt, file->extension);
        rez::WriteU32(head + rez::kFileZeroAt, 0);
        out.Write(head, sizeof head);
        out.Write(file->name.data(), file->name.size());
        out.Write(kZeros, rez::kFileNameEndSize);
    }
    for (const auto& sub : dir->dirs) {
        uint8_t head[rez::kDirElementFixedSize];
        rez::WriteU32(head + rez::kElementIdAt, rez::kDirElementId);
        rez::WriteU32(head + rez::kElementOffsetAt, sub->offset);
        rez::WriteU32(head + rez::kElementLengthAt, sub->length);
        rez::WriteU32(head + rez::kElementExtraAt, sub->extra);
        out.Write(head, sizeof head);
        out.Write(sub->name.data(), sub->name.size());
        out.Write(kZeros, rez::kDirNameEndSize);
    }
    dir->length = state.Position() - dir->offset;
}
