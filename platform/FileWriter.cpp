// What the writer does the same way on every system: the buffer, and copies
// from an input file.
#include "platform/FileWriter.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "platform/Folders.h"
#include "platform/SystemHandles.h"

namespace {

// A name longer than this is cut before the random part is added, so that
// the temporary name stays within what file systems allow (255 bytes).
constexpr size_t kMaxNameKept = 200;

}  // namespace

std::string TemporaryNameFor(const std::string& file)
{
    // One per thread: workers name their members side by side.
    static thread_local std::mt19937_64 random(std::random_device{}());
    const SplitPath split = SplitAtLastSeparator(file);
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return split.folder + split.name.substr(0, kMaxNameKept) + suffix;
}

FileWriter::FileWriter(Rules rules) : rules_(rules) {}

FileWriter::~FileWriter() { CloseFile(); }

void FileWriter::UseBuffer(uint8_t* buffer, size_t size)
{
    buffer_ = buffer;
    size_ = size;
}

void FileWriter::Opened()
{
    written_ = 0;
    used_ = 0;
    failed_ = false;
}

bool FileWriter::CloseFile()
{
    if (!handle_)
        return true;
    const bool closed = CloseSystemHandle();
    handle_.reset();
    return closed;
}

bool FileWriter::Ready()
{
    if (failed_ || !handle_) {
        failed_ = true;
        return false;
    }
    if (!buffer_) {
        ownBuffer_.reset(new uint8_t[kCopyBufferSize]);
        buffer_ = ownBuffer_.get();
        size_ = kCopyBufferSize;
    }
    return true;
}

bool FileWriter::Flush()
{
    if (failed_ || !handle_) {
        failed_ = true;
        return false;
    }
    const size_t n = used_;
    used_ = 0;
    return WriteOut(buffer_, n);
}

bool FileWriter::Write(const void* data, size_t n)
{
    if (!Ready())
        return false;
    if (rules_.wholeWrites && used_ == 0)
        return WriteOut(data, n);
    // Many bytes at once are handed to the system where they lie: copying
    // them into the buffer would cost more than the one more call.
    if (n > size_ - used_ || n >= kWriteThroughFrom) {
        if (!Flush())
            return false;
        if (n >= size_ || n >= kWriteThroughFrom)
            return WriteOut(data, n);
    }
    memcpy(buffer_ + used_, data, n);
    used_ += n;
    return true;
}

FileWriter::Copied FileWriter::CopyFrom(InputFile& in, uint64_t from, uint64_t n)
{
    if (!Ready())
        return Copied::WriteFailed;
    if (!in.IsOpen())
        return Copied::SourceShort;
    if (!KernelCopy(in, from, n))
        return Copied::WriteFailed;
    // What the system did not copy goes through the buffer, which also
    // tells a source that ends early from an output that fails.
    while (n > 0) {
        if (used_ == size_ && !Flush())
            return Copied::WriteFailed;
        const size_t room = size_ - used_;
        const size_t chunk = n < room ? static_cast<size_t>(n) : room;
        const size_t got = in.ReadAt(from, buffer_ + used_, chunk);
        used_ += got;
        from += got;
        n -= got;
        if (got < chunk)
            return Copied::SourceShort;
    }
    return Copied::All;
}
