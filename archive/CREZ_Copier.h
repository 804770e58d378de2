// The copier both writes use to move file contents to their output.
#pragma once

#include <memory>
#include <string>

#include "CREZ.h"
#include "platform/Files.h"

struct CREZ::Copier {
    enum class Result {
        Copied,
        Unreadable,   // the source cannot be opened or read in full
        Changed,      // a file on disk is no longer what the import measured
        WriteFailed,  // the output refused the bytes
    };

    // archive: the open archive that Archive contents are read from, if any.
    explicit Copier(InputFile* archive);

    // Makes out write through the copier's buffer.
    void Attach(OutputFile& out);
    // Appends file's `length` bytes to out. folder: the folder on disk that
    // holds the file, for contents that a folder import measured.
    Result Copy(const CREZFile& file, const std::string& folder, OutputFile& out);

    static std::string SubFolder(const std::string& folder, const CREZDir& dir);
    static std::string SourcePath(const CREZFile& file, const std::string& folder);

private:
    static Result Outcome(OutputFile::Copied copied);

    InputFile* archive_;
    std::unique_ptr<uint8_t[]> buffer_;
};
