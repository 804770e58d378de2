// Reading a REZ file into the archive tree, with or without file contents.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CREZ.h"
#include "REZFormat.h"
#include "platform/Files.h"
#include "util/Printable.h"

namespace {

// Directory blocks are read through this much buffer (less for a smaller
// archive); a refill asks for no more than the rest of the block, so each
// small block costs one read and no byte of a member is read with it.
constexpr size_t kBufferSize = 64 * 1024;

// A file element whose contents cannot be had: the file is left out.
void ReportPassedOverFile(const char* reason, const std::string& name, const std::string& extension,
                          uint32_t offset, uint32_t length)
{
    printf("%s, passing over the file:\n  %s%s%s   Offset: %" PRIu32 "   Length: %" PRIu32 "\n\n",
           reason, Printable(name).c_str(), extension.empty() ? "" : ".", Printable(extension).c_str(), offset, length);
}

// One element of a directory block, taken apart.
struct Element : rez::ElementHead {
    std::string name;
};

}  // namespace

// The open archive and everything one load needs to read it safely.
struct CREZ::ReadState {
    enum class Got { Ok, Short, OverBudget, WrongId };

    explicit ReadState(InputFile& file)
        : file(file), size(file.Size()),
          buffer(static_cast<size_t>(std::min<uint64_t>(kBufferSize, size)))
    {
    }

    InputFile& file;
    const uint64_t size;
    bool withData = false;

    std::vector<uint8_t> buffer;
    uint64_t bufferStart = 0;
    size_t bufferLength = 0;
    uint64_t position = 0;
    uint64_t blockEnd = 0;

    // In a sound archive every block is read once and blocks never overlap,
    // so the directory bytes of one load stay below the archive's size.
    // Blocks shared by many directories would multiply the work instead.
    uint64_t directoryBytes = 0;
    bool stopped = false;
    // Something of the archive was left out of the tree: a block cut short,
    // a directory or a file passed over.
    bool passedOver = false;

    // Offsets of the non-empty blocks from the root down to the one being read.
    std::vector<uint32_t> descent;

    // The element last taken, kept so that its name's memory serves the next.
    Element element;

    void StartBlock(uint64_t offset, uint64_t length)
    {
        position = offset;
        blockEnd = offset + length;  // 64-bit: never wraps
    }

    bool Refill()
    {
        // Past the block's end only for an element that the end cuts, whose
        // fixed part is still read whole.
        uint64_t want = blockEnd > position ? blockEnd - position : rez::kFileElementFixedSize;
        size_t n = static_cast<size_t>(std::min<uint64_t>(want, buffer.size()));
        bufferStart = position;
        bufferLength = file.ReadAt(position, buffer.data(), n);
        return bufferLength > 0;
    }

    Got Take(uint8_t* out, size_t n)
    {
        if (directoryBytes + n > size)
            return Got::OverBudget;
        while (n > 0) {
            if (position < bufferStart || position >= bufferStart + bufferLength) {
                if (!Refill())
                    return Got::Short;
            }
            size_t at = static_cast<size_t>(position - bufferStart);
            size_t chunk = std::min(n, bufferLength - at);
            memcpy(out, buffer.data() + at, chunk);
            out += chunk;
            n -= chunk;
            position += chunk;
            directoryBytes += chunk;
        }
        return Got::Ok;
    }

    // Takes apart the element at the read position. Its fixed part is read
    // even past the block's end; its name ends there at the latest.
    Got TakeElement(Element& element)
    {
        uint8_t head[rez::kFileElementFixedSize];
        Got got = Take(head, 4);
        if (got != Got::Ok)
            return got;
        element.id = rez::ReadU32(head + rez::kElementIdAt);
        if (element.id != rez::kFileElementId && element.id != rez::kDirElementId)
            return Got::WrongId;
        got = Take(head + 4, rez::ElementHead::FixedSize(element.id) - 4);
        if (got == Got::Ok)
            got = TakeName(element.name, element.id == rez::kFileElementId);
        if (got != Got::Ok)
            return got;
        element.DecodeFrom(head);
        return Got::Ok;
    }

    // Reports an element that could not be taken; the caller leaves the
    // block.
    void Report(Got got, uint64_t offset, uint32_t id)
    {
        passedOver = true;
        if (got == Got::Short) {
            printf("Error when reading REZ file, canceling reading of the current directory.\n"
                   "  Offset: %" PRIu64 "\n\n", offset);
        } else if (got == Got::OverBudget) {
            printf("Directory blocks of REZ file overlap, canceling reading of the remaining directories.\n"
                   "  Offset: %" PRIu64 "\n\n", offset);
            stopped = true;
        } else {
            printf("Wrong element ID ( expected 0 or 1 ), canceling reading of the current directory.\n"
                   "Value read: %" PRId32 "   Offset: %" PRIu64 "\n\n",
                   static_cast<int32_t>(id), offset);
        }
    }

private:
    // A name runs up to its terminator, and ends at the block's end at the
    // latest. A file name's terminator is two zero bytes in a row, and a lone
    // zero byte inside it is dropped; a directory name's is one zero byte.
    // Each byte counts against the budget as it is taken, so a name is taken
    // in runs: as much as the buffer, the block and the budget allow at once.
    Got TakeName(std::string& name, bool fileName)
    {
        name.clear();
        bool zeroBefore = false;
        while (position < blockEnd) {
            if (directoryBytes >= size)
                return Got::OverBudget;
            if (position < bufferStart || position >= bufferStart + bufferLength) {
                if (!Refill())
                    return Got::Short;
            }
            const size_t at = static_cast<size_t>(position - bufferStart);
            const size_t n = static_cast<size_t>(
                std::min({uint64_t{bufferLength - at}, blockEnd - position, size - directoryBytes}));
            const char* run = reinterpret_cast<const char*>(buffer.data() + at);
            size_t taken = 0;
            bool ended = false;
            while (taken < n) {
                const void* zero = memchr(run + taken, 0, n - taken);
                const size_t text = zero ? static_cast<size_t>(static_cast<const char*>(zero) - (run + taken))
                                         : n - taken;
                if (text > 0) {
                    name.append(run + taken, text);
                    zeroBefore = false;
                    taken += text;
                }
                if (!zero)
                    break;
                ++taken;
                if (!fileName || zeroBefore) {
                    ended = true;
                    break;
                }
                zeroBefore = true;
            }
            position += taken;
            directoryBytes += taken;
            if (ended)
                break;
        }
        return Got::Ok;
    }
};

bool CREZ::LoadREZ(std::string path, bool data)
{
    // Kept open while the tree is held: members are copied from it when
    // they are written out.
    auto file = std::make_shared<InputFile>();
    if (!file->Open(path)) {
        printf("Error when trying to read REZ file:\n  %s\n\n", Printable(path).c_str());
        return false;
    }
    try {
        // Built aside and installed when whole, so that a load that runs out
        // of memory leaves the tree held before.
        ReadState in(*file);
        in.withData = data;
        uint8_t words[8];
        uint32_t rootOffset = 0;
        uint32_t rootLength = 0;
        if (file->ReadAt(rez::kRootOffsetPos, words, sizeof words) == sizeof words) {
            rootOffset = rez::ReadU32(words);
            rootLength = rez::ReadU32(words + 4);
        } else {
            in.Report(ReadState::Got::Short, rez::kRootOffsetPos, 0);
        }
        auto newRoot = std::make_unique<CREZDir>(rootOffset, rootLength, 0, "ROOT");
        if (rootLength > 0) {
            in.descent.push_back(rootOffset);
            LoadREZ_LoadDirectory(newRoot.get(), in);
        }
        Install(std::move(newRoot), data, std::move(file), std::string());
        if (data)
            archivePath_ = path;
        loadPassedOver_ = in.passedOver;
        return true;
    } catch (const std::bad_alloc&) {
        printf("Not enough memory to read REZ file:\n  %s\n\n", Printable(path).c_str());
        return false;
    }
}

void CREZ::LoadREZ_LoadDirectory(CREZDir* dir, ReadState& in)
{
    if (in.stopped)
        return;
    in.StartBlock(dir->offset, dir->length);
    Element& element = in.element;
    while (in.position < in.blockEnd) {
        const uint64_t elementAt = in.position;
        const ReadState::Got got = in.TakeElement(element);
        if (got != ReadState::Got::Ok) {
            in.Report(got, elementAt, element.id);
            break;
        }
        if (element.id == rez::kDirElementId) {
            if (!dir->AddDir(element.offset, element.length, element.extra, element.name))
                in.passedOver = true;
            continue;
        }
        // Contents are copied from the archive only when written out; what
        // cannot lie in it is left out now.
        const bool outside = uint64_t{element.offset} + element.length > in.size;
        if (in.withData && element.length > 0 && outside) {
            ReportPassedOverFile("File contents lie outside REZ file", element.name, element.extension,
                                 element.offset, element.length);
            in.passedOver = true;
            continue;
        }
        CREZFile* file = dir->AddFile(element.offset, element.length, element.extra, element.extension,
                                      element.name);
        if (!file)
            in.passedOver = true;
        if (file && in.withData) {
            file->data.from = FileContents::From::Archive;
            file->data.at = element.offset;
        }
    }

    // Subdirectories only after the whole block, so no read position needs
    // saving around them. Empty blocks hold nothing to read.
    for (CREZDir* sub : dir->dirs) {
        if (in.stopped)
            return;
        if (sub->length == 0)
            continue;
        if (std::find(in.descent.begin(), in.descent.end(), sub->offset) != in.descent.end()) {
            printf("Directory block is already being read, passing over the directory:\n"
                   "  %s   Offset: %" PRIu32 "\n\n", Printable(sub->name).c_str(), sub->offset);
            in.passedOver = true;
            continue;
        }
        if (in.descent.size() > rez::kMaxNesting) {
            printf("Directories are nested too deeply, passing over the directory:\n"
                   "  %s   Offset: %" PRIu32 "\n\n", Printable(sub->name).c_str(), sub->offset);
            in.passedOver = true;
            continue;
        }
        in.descent.push_back(sub->offset);
        LoadREZ_LoadDirectory(sub, in);
        in.descent.pop_back();
    }
}
