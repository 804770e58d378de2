// The copier both writes use to move file contents to their output.
#pragma once

#include <memory>
#include <string>

#include "CREZ.h"
#include "platform/Files.h"
#include "platform/FileWriter.h"

class FolderTrail;
struct PatchSources;

struct CREZ::Copier {
    enum class Result {
        Copied,
        Unreadable,   // the source cannot be opened or read in full
        Changed,      // a file on disk is no longer what the import measured
        WriteFailed,  // the output refused the bytes
    };

    // archive: the open archive that Archive contents are read from, if any;
    // patch: where Patch contents lie, if any.
    explicit Copier(InputFile* archive, const PatchSources* patch = nullptr);
    ~Copier();

    // Makes out write through the copier's buffer.
    void Attach(FileWriter& out);
    // Appends file's `length` bytes to out. folder: the folder on disk that
    // holds the file, for contents that a folder import measured.
    Result Copy(const CREZFile& file, const std::string& folder, FileWriter& out);
    // Appends the archive member at `next` and the members after it, up to
    // `end`, that lie back to back with it in the archive, in one copy: a
    // long run is copied by the system without passing through the program.
    // *taken: how many members were copied whole; on a failure, the one
    // that failed is the next.
    using Files = NodeList<CREZFile>;
    Result CopyArchiveRun(Files::iterator next, Files::iterator end, FileWriter& out, size_t* taken);
    // Called before the file at `next` is copied: when it is a small member
    // of the archive not read yet, reads it in one call with the small
    // members after it (up to `end`) that lie back to back with it, as a
    // writer lays out the files of one folder.
    void ReadAhead(Files::iterator next, Files::iterator end);

    // Reads the `length` bytes of a file that a folder import measured into
    // `into`, with the checks Copy makes; never WriteFailed. folder stands
    // in the folder that holds the file. Safe on any thread, with a folder
    // of the thread's own.
    static Result ReadFromDisk(const CREZFile& file, const FolderTrail& folder, uint8_t* into);

    static std::string SubFolderPath(const std::string& folder, const CREZDir& dir);
    // Where the file's contents are read from, as messages show it.
    std::string SourcePath(const CREZFile& file, const std::string& folder) const;

private:
    static Result Outcome(FileWriter::Copied copied);
    // Copies a file measured on disk, found under `name` in `folder`.
    Result CopyMeasured(const CREZFile& file, const std::string& folder, const std::string& name,
                        FileWriter& out);
    // The archive's n bytes at `at` when the window read ahead holds them.
    const uint8_t* ReadAheadHolds(uint64_t at, size_t n) const;

    InputFile* archive_;
    const PatchSources* patch_;
    std::unique_ptr<uint8_t[]> buffer_;
    // The folders down to the one Copy last read a file from, open.
    std::unique_ptr<FolderTrail> trail_;
    // The window read ahead: aheadSize_ bytes of the archive from aheadAt_.
    std::unique_ptr<uint8_t[]> ahead_;
    uint64_t aheadAt_ = 0;
    size_t aheadSize_ = 0;
};
