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
#include "DiskReaders.h"
#include "platform/Descriptors.h"
#include "platform/FolderTrail.h"
#include "platform/Files.h"
#include "platform/ReplacingFile.h"
#include "platform/Folders.h"
#include "platform/Workers.h"
#include "util/Printable.h"

namespace {

// Where one directory's block lies, and where the numbers of its files and
// subdirectories start in the layout.
struct DirPlace {
    uint32_t offset = 0;
    uint32_t length = 0;
    size_t firstFile = 0;
    size_t firstSub = 0;
};

}  // namespace

// Where a save puts every file's bytes and every directory's block, worked
// out before the first byte is written. The writer writes from it, and the
// tree takes its places only once the new archive has replaced its target,
// so a failed save leaves the tree describing the file it was read from.
// Directories are numbered as the layout meets them, the root 0 and the
// subdirectories of one directory in a row; files in the order written.
struct CREZ::SaveLayout {
    std::vector<DirPlace> dirs;
    std::vector<uint32_t> files;  // each file's offset
    // The archive's size, in 64 bits so that no tree can wrap it. Places are
    // kept in 32 bits and read only once this was found to fit: none lies
    // past it.
    uint64_t end = rez::kHeaderSize;
};

namespace {

// The archive is written in this order: a directory's files, then its
// subdirectories, then its own block.
void LayOut(const CREZDir& dir, size_t number, CREZ::SaveLayout& layout)
{
    const size_t firstSub = layout.dirs.size();
    layout.dirs.resize(firstSub + dir.dirs.size());
    layout.dirs[number].firstFile = layout.files.size();
    layout.dirs[number].firstSub = firstSub;
    uint64_t blockSize = 0;
    for (const CREZFile* file : dir.files) {
        layout.files.push_back(static_cast<uint32_t>(layout.end));
        layout.end += file->length;
        blockSize += rez::ElementSize(rez::kFileElementId, file->name.size());
    }
    size_t sub = firstSub;
    for (const CREZDir* subDir : dir.dirs) {
        LayOut(*subDir, sub++, layout);
        blockSize += rez::ElementSize(rez::kDirElementId, subDir->name.size());
    }
    layout.dirs[number].offset = static_cast<uint32_t>(layout.end);
    layout.dirs[number].length = static_cast<uint32_t>(blockSize);
    layout.end += blockSize;
}

// Gives the tree the places of the archive just committed.
void TakePlaces(CREZDir& dir, size_t number, const CREZ::SaveLayout& layout)
{
    const DirPlace& place = layout.dirs[number];
    dir.offset = place.offset;
    dir.length = place.length;
    size_t file = place.firstFile;
    for (CREZFile* node : dir.files)
        node->offset = layout.files[file++];
    size_t sub = place.firstSub;
    for (CREZDir* subDir : dir.dirs)
        TakePlaces(*subDir, sub++, layout);
}

void WriteHeader(FileWriter& out, const DirPlace& root)
{
    uint8_t header[rez::kHeaderSize];
    memcpy(header, rez::kHeaderText, rez::kHeaderTextSize);
    for (size_t i = 0; i < std::size(rez::kHeaderWords); ++i)
        rez::WriteU32(header + rez::kHeaderTextSize + 4 * i, rez::kHeaderWords[i]);
    header[rez::kHeaderSize - 1] = 0;
    rez::WriteU32(header + rez::kRootOffsetPos, root.offset);
    rez::WriteU32(header + rez::kRootLengthPos, root.length);
    out.Write(header, sizeof header);
}

// Element by element through the output's buffer: a folder of many entries
// needs no block-sized memory.
void WriteBlock(const CREZDir& dir, const DirPlace& place, const CREZ::SaveLayout& layout, FileWriter& out)
{
    assert(out.Failed() || out.Position() == place.offset);
    static const uint8_t kZeros[2] = {0, 0};
    uint8_t fixed[rez::kFileElementFixedSize];
    rez::ElementHead head;
    size_t number = place.firstFile;
    for (const CREZFile* file : dir.files) {
        head.offset = layout.files[number++];
        head.length = file->length;
        head.extra = file->extra;
        head.extension = file->extension;
        head.EncodeTo(fixed);
        out.Write(fixed, rez::kFileElementFixedSize);
        out.Write(file->name.data(), file->name.size());
        out.Write(kZeros, rez::kFileNameEndSize);
    }
    head.id = rez::kDirElementId;
    head.extension.clear();
    number = place.firstSub;
    for (const CREZDir* sub : dir.dirs) {
        const DirPlace& subPlace = layout.dirs[number++];
        head.offset = subPlace.offset;
        head.length = subPlace.length;
        head.extra = sub->extra;
        head.EncodeTo(fixed);
        out.Write(fixed, rez::kDirElementFixedSize);
        out.Write(sub->name.data(), sub->name.size());
        out.Write(kZeros, rez::kDirNameEndSize);
    }
}

// Files read ahead and taken one after the other lie side by side in the
// readers' buffer (DiskReaders::Take): they are written together, up to the
// end of their run, a file copied by the writer, or the end of the folder's
// files.
class Row {
public:
    explicit Row(FileWriter& out) : out_(out) {}

    void Add(const uint8_t* bytes, size_t n)
    {
        assert(size_ == 0 || bytes == begin_ + size_);
        if (size_ == 0)
            begin_ = bytes;
        size_ += n;
    }
    bool Write()
    {
        const bool written = size_ == 0 || out_.Write(begin_, size_);
        size_ = 0;
        return written;
    }

private:
    FileWriter& out_;
    const uint8_t* begin_ = nullptr;
    size_t size_ = 0;
};

// A file whose contents could not be had is told here; a failed write is
// told once at the end.
void ReportUnsaved(CREZ::Copier::Result result, const std::string& filePath, bool* reported)
{
    using Result = CREZ::Copier::Result;
    if (result == Result::Unreadable)
        printf("Error when reading a file, canceling saving of the REZ file:\n  %s\n\n", Printable(filePath).c_str());
    else if (result == Result::Changed)
        printf("A file has changed since the directory was loaded, canceling saving of the REZ file:\n"
               "  %s\n\n", Printable(filePath).c_str());
    else
        return;
    *reported = true;
}

}  // namespace

// The open output, the copier that fills it and the layout it follows.
struct CREZ::WriteState {
    WriteState(FileWriter& out, Copier& copier, const SaveLayout& layout)
        : out(out), copier(copier), layout(layout)
    {
    }
    FileWriter& out;
    Copier& copier;
    const SaveLayout& layout;
    std::string folder;  // on disk, for contents a folder import measured
    DiskReaders* readers = nullptr;  // small files from disk, read ahead
    bool reported = false;  // a file's fault has been told: no second message

    bool Stopped() const { return reported || out.Failed(); }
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
    try {
        SaveLayout layout;
        layout.dirs.resize(1);
        LayOut(*root, 0, layout);
        if (layout.end > rez::kMaxPosition) {
            printf("Error! Trying to save REZ file larger than 4294967295 bytes (%" PRIu64 " bytes):\n  %s\n\n",
                   layout.end, Printable(path).c_str());
            return false;
        }
        if (!SaveREZ_Write(path, layout))
            return false;
        TakePlaces(*root, 0, layout);
        if (archive_)
            ReadFromSavedArchive(path);
        return true;
    } catch (const std::bad_alloc&) {
        // The output, if made, is gone with its scope; the tree is unchanged.
        printf("Not enough memory to write REZ file:\n  %s\n\n", Printable(path).c_str());
        return false;
    }
}

bool CREZ::SaveREZ_Write(const std::string& path, const SaveLayout& layout)
{
    // Written beside the target and renamed over it when whole, so that a
    // failed save leaves no partial archive and an earlier file as it was.
    // A folder, or a file that may not be written, is refused here.
    // Counted before the output is opened: the writer's cost includes it.
    const size_t descriptorsFree = DescriptorsFree();
    ReplacingFile out;
    if (!out.CreateBeside(path)) {
        printf("Error when trying to open REZ file for writing:\n  %s\n\n", Printable(path).c_str());
        return false;
    }
    Copier copier(archive_.get(), patch_.get());
    copier.Attach(out);
    WriteState state(out, copier, layout);
    state.folder = folder_;
    // With one worker nothing is read ahead. Otherwise each worker reads:
    // the writer only writes out what they read, or has the system copy a
    // large file, and mostly waits.
    const DescriptorFit fit = Fit(SaveCosts(), WorkerCount(), descriptorsFree);
    // The folders the threads keep open take only the descriptors left, so
    // that no file goes unread for want of one.
    FolderTrail::Budget folders(fit.folders);
    std::unique_ptr<DiskReaders> readers;
    if (fit.threads > 0) {
        readers.reset(new DiskReaders(*root, folder_, fit.threads));
        state.readers = readers.get();
    }

    WriteHeader(out, layout.dirs[0]);
    ProgressStart();
    try {
        SaveREZ_WriteDirectory(*root, 0, state);
    } catch (const std::bad_alloc&) {
        ProgressEnd();
        throw;
    }
    ProgressEnd();

    if (state.reported)
        return false;
    // The archive read from may be the target itself, and some systems
    // refuse to put a file in the place of one that is open: it is let go
    // before the commit, and taken back if the commit fails.
    bool committed = false;
    if (!out.Failed()) {
        if (archive_)
            archive_->Close();
        committed = out.Commit();
        if (archive_ && !committed)
            archive_->Open(archivePath_);
    }
    if (!committed) {
        printf("Error when trying to write REZ file:\n  %s\n\n", Printable(path).c_str());
        return false;
    }
    return true;
}

void CREZ::SaveREZ_WriteDirectory(const CREZDir& dir, size_t number, WriteState& state)
{
    FileWriter& out = state.out;
    const DirPlace& place = state.layout.dirs[number];
    size_t fileNumber = place.firstFile;
    Row row(out);
    for (auto it = dir.files.begin(); it != dir.files.end();) {
        const CREZFile& file = **it;
        Copier::Result result;
        size_t taken = 1;
        const uint8_t* bytes = nullptr;
        if (state.readers && state.readers->Take(fileNumber, &result, &bytes)) {
            if (result == Copier::Result::Copied) {
                row.Add(bytes, file.length);
                if (state.readers->EndsRun(fileNumber) && !row.Write())
                    result = Copier::Result::WriteFailed;
            }
        } else if (!row.Write()) {
            result = Copier::Result::WriteFailed;
        } else if (file.data.from == FileContents::From::Archive) {
            // Members that lay side by side in the archive they come from
            // lie so in this one too.
            result = state.copier.CopyArchiveRun(it, dir.files.end(), out, &taken);
        } else {
            result = state.copier.Copy(file, state.folder, out);
        }
        if (result != Copier::Result::Copied) {
            // A run of members copied in part names the one it stopped in.
            auto failed = it;
            if (file.data.from == FileContents::From::Archive)
                for (; taken > 0; --taken)
                    ++failed;
            ReportUnsaved(result, state.copier.SourcePath(**failed, state.folder), &state.reported);
            return;
        }
        nodesDone += static_cast<uint32_t>(taken);
        fileNumber += taken;
        for (; taken > 0; --taken)
            ++it;
    }
    if (!row.Write())
        return;
    // Written bytes are handed over before a dot shows, so that a write that
    // fails is reported before any progress past it.
    if (ProgressDue() && !out.Flush())
        return;
    ProgressAdvance();

    const std::string folder = state.folder;
    size_t sub = place.firstSub;
    for (const CREZDir* subDir : dir.dirs) {
        if (state.Stopped())
            return;
        state.folder = Copier::SubFolderPath(folder, *subDir);
        SaveREZ_WriteDirectory(*subDir, sub++, state);
        state.folder = folder;
        ++nodesDone;
    }
    if (state.Stopped())
        return;
    if (ProgressDue() && !out.Flush())
        return;
    ProgressAdvance();
    WriteBlock(dir, place, state.layout, out);
}
