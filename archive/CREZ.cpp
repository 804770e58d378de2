// The archive tree: adding nodes, dropping the tree, listing and counting.
#include "CREZ.h"

#include <algorithm>
#include <cstring>

#include "util/Printable.h"

namespace {

// Below this many entries a directory is scanned; from it up it is indexed.
constexpr size_t kIndexFrom = 8;

// Small lists are scanned, without computing any hash; from kIndexFrom
// entries up the index answers, and a new entry's hash is computed once.
bool Indexed(size_t entries) { return entries >= kIndexFrom; }

// The entry of list for which same holds; hash is the key's when Indexed.
template <class Node, class Same>
Node* FindEntry(const NodeList<Node>& list, const NameIndex& index, uint32_t hash, Same same)
{
    if (Indexed(list.size())) {
        const ptrdiff_t at = index.Find(hash, [&](size_t i) { return same(list[i]); });
        return at < 0 ? nullptr : list[static_cast<size_t>(at)];
    }
    for (Node* node : list)
        if (same(node))
            return node;
    return nullptr;
}

// Indexes the entry just appended to list, with the hash given to FindEntry,
// or makes the index when the list has just reached its size.
template <class Node, class HashOf>
void IndexNewest(const NodeList<Node>& list, NameIndex& index, uint32_t hash, HashOf hashOf,
                 TreeArena& arena)
{
    const auto strongHash = [&](size_t i) { return hashOf(*list[i], true); };
    if (list.size() > kIndexFrom) {
        index.Insert(hash, list.size() - 1, arena, strongHash);
    } else if (list.size() == kIndexFrom) {
        size_t i = 0;
        for (const Node* node : list)
            index.Insert(hashOf(*node, index.Strong()), i++, arena, strongHash);
    }
}

uint32_t HashOfFile(const CREZFile& file, bool strong) { return HashFileName(file.name, file.extension, strong); }
uint32_t HashOfDir(const CREZDir& dir, bool strong) { return HashDirName(dir.name, strong); }

// The listing, formatted by hand into one buffer and written in large
// pieces: printf for each line cost more than reading and building the tree.
// The bytes are those of printf's "%s" and "%u".
class ListingText {
public:
    ~ListingText() { Flush(); }

    // kind: "Directory" or "File"; a file's extension follows its name.
    void Line(int depth, std::string_view kind, const std::string& name, const std::string* extension,
              uint32_t offset, uint32_t length)
    {
        if (NeedsEscape(name) || (extension && NeedsEscape(*extension))) {
            const std::string shownExtension = extension ? Printable(*extension) : std::string();
            Line(depth, kind, Printable(name), extension ? &shownExtension : nullptr, offset, length);
            return;
        }
        // "%s" stops at a zero byte, which a name made by a program may hold.
        const size_t nameLength = strlen(name.c_str());
        const bool dotted = extension && !extension->empty() && nameLength == name.size();
        const size_t extensionLength = dotted ? strlen(extension->c_str()) : 0;
        const size_t indent = 2 * static_cast<size_t>(depth);
        const size_t most = indent + kind.size() + 3 + nameLength + 1 + extensionLength + kTailMost;
        if (most > sizeof buffer_ - used_)
            Flush();
        if (most > sizeof buffer_) {
            LongLine(indent, kind, std::string_view(name.data(), nameLength),
                     dotted ? std::string_view(extension->data(), extensionLength) : std::string_view(),
                     offset, length);
            return;
        }
        char* p = buffer_ + used_;
        memset(p, ' ', indent);
        p += indent;
        p = Put(p, kind);
        p = Put(p, ": \"");
        p = Put(p, std::string_view(name.data(), nameLength));
        if (dotted) {
            *p++ = '.';
            p = Put(p, std::string_view(extension->data(), extensionLength));
        }
        p = Tail(p, offset, length);
        used_ = static_cast<size_t>(p - buffer_);
    }

    void Flush()
    {
        fwrite(buffer_, 1, used_, stdout);
        used_ = 0;
    }

private:
    // From the closing quote to the line's end.
    static constexpr size_t kTailMost = 10 + 10 + 9 + 10 + 1;

    static char* Put(char* p, std::string_view text)
    {
        memcpy(p, text.data(), text.size());
        return p + text.size();
    }

    static char* Tail(char* p, uint32_t offset, uint32_t length)
    {
        p = Put(p, "\" Offset: ");
        p = PutNumber(p, offset);
        p = Put(p, " Length: ");
        p = PutNumber(p, length);
        *p++ = '\n';
        return p;
    }

    // Two digits at a time, from the last.
    static char* PutNumber(char* p, uint32_t value)
    {
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        size_t digits = 1;
        for (uint32_t rest = value; rest >= 10; rest /= 10)
            ++digits;
        char* at = p + digits;
        while (value >= 100) {
            const uint32_t pair = value % 100;
            value /= 100;
            at -= 2;
            memcpy(at, kPairs + 2 * pair, 2);
        }
        if (value >= 10)
            memcpy(at - 2, kPairs + 2 * value, 2);
        else
            at[-1] = static_cast<char>('0' + value);
        return p + digits;
    }

    // A line longer than the buffer, for a name of tens of kilobytes or a
    // tree nested thousands deep: written in pieces.
    void LongLine(size_t indent, std::string_view kind, std::string_view name, std::string_view extension,
                  uint32_t offset, uint32_t length)
    {
        for (; indent > 0; --indent)
            Append(" ");
        Append(kind);
        Append(": \"");
        Append(name);
        if (!extension.empty()) {
            Append(".");
            Append(extension);
        }
        char tail[kTailMost];
        Append(std::string_view(tail, static_cast<size_t>(Tail(tail, offset, length) - tail)));
    }

    void Append(std::string_view text)
    {
        while (!text.empty()) {
            if (used_ == sizeof buffer_)
                Flush();
            const size_t chunk = std::min(text.size(), sizeof buffer_ - used_);
            memcpy(buffer_ + used_, text.data(), chunk);
            used_ += chunk;
            text.remove_prefix(chunk);
        }
    }

    char buffer_[32 * 1024];
    size_t used_ = 0;
};

void ListInto(ListingText& text, const CREZDir& dir, int depth)
{
    // Offsets and lengths are unsigned 32-bit: archives above 2 GiB never
    // list negative numbers.
    text.Line(depth, "Directory", dir.name, nullptr, dir.offset, dir.length);
    for (const CREZFile* file : dir.files)
        text.Line(depth + 1, "File", file->name, &file->extension, file->offset, file->length);
    for (const CREZDir* sub : dir.dirs)
        ListInto(text, *sub, depth + 1);
}

}  // namespace

CREZFile::CREZFile(unsigned offset, unsigned length, unsigned extra,
                   std::string_view extension, std::string_view name)
    : offset(offset), length(length), extra(extra), name(name), extension(extension)
{
}

std::string CREZFile::FullName() const
{
    return extension.empty() ? name : name + "." + extension;
}

CREZDir::CREZDir(unsigned offset, unsigned length, unsigned extra, std::string_view name)
    : ownArena_(std::make_unique<TreeArena>()), offset(offset), length(length), extra(extra),
      name(name), arena_(*ownArena_)
{
}

CREZDir::CREZDir(TreeArena& arena, unsigned offset, unsigned length, unsigned extra,
                 std::string_view name)
    : offset(offset), length(length), extra(extra), name(name), arena_(arena)
{
}

CREZFile* CREZDir::AddFile(unsigned offset, unsigned length, unsigned extra,
                           std::string_view extension, std::string_view name)
{
    const uint32_t hash = Indexed(files.size()) ? HashFileName(name, extension, fileIndex_.Strong()) : 0;
    const CREZFile* existing = FindEntry(files, fileIndex_, hash, [&](const CREZFile* file) {
        return file->name == name && file->extension == extension;
    });
    if (existing) {
        printf("Trying to add file to CREZDir instance. It already has a file with the same name: %s*%s\n\n",
               Printable(existing->name).c_str(), Printable(existing->extension).c_str());
        return nullptr;
    }
    CREZFile* file = files.Append(arena_, offset, length, extra, extension, name);
    IndexNewest(files, fileIndex_, hash, HashOfFile, arena_);
    return file;
}

CREZDir* CREZDir::AddDir(unsigned offset, unsigned length, unsigned extra, std::string_view name)
{
    const uint32_t hash = Indexed(dirs.size()) ? HashDirName(name, dirIndex_.Strong()) : 0;
    const CREZDir* existing =
        FindEntry(dirs, dirIndex_, hash, [&](const CREZDir* dir) { return dir->name == name; });
    if (existing) {
        printf("Trying to add directory to CREZDir instance. It already has a directory with the same name: %s\n\n",
               Printable(existing->name).c_str());
        return nullptr;
    }
    CREZDir* dir = dirs.Append(arena_, arena_, offset, length, extra, name);
    IndexNewest(dirs, dirIndex_, hash, HashOfDir, arena_);
    return dir;
}

void CREZDir::List(int depth) const
{
    ListingText text;
    ListInto(text, *this, depth);
}

uint32_t CREZDir::GetNodesCount() const
{
    uint32_t count = static_cast<uint32_t>(dirs.size() + files.size());
    for (const CREZDir* dir : dirs)
        count += dir->GetNodesCount();
    return count;
}

void CREZ::Free()
{
    root.reset();
    archive_.reset();
    archivePath_.clear();
    folder_.clear();
    patch_.reset();
    loadPassedOver_ = false;
    dataLoaded = false;
    dotsPrinted = 0;
    nodesDone = 0;
    nodesTotal = 0;
}

void CREZ::Install(std::unique_ptr<CREZDir> newRoot, bool data, std::shared_ptr<InputFile> archive,
                   std::string folder)
{
    Free();
    dataLoaded = data;
    root = std::move(newRoot);
    if (data) {
        archive_ = std::move(archive);
        folder_ = std::move(folder);
    }
    nodesTotal = root->GetNodesCount();
}

void CREZ::TakeOver(CREZ& other)
{
    Free();
    root = std::move(other.root);
    dataLoaded = other.dataLoaded;
    nodesTotal = other.nodesTotal;
    archive_ = std::move(other.archive_);
    archivePath_ = std::move(other.archivePath_);
    folder_ = std::move(other.folder_);
    patch_ = std::move(other.patch_);
    loadPassedOver_ = other.loadPassedOver_;
    other.Free();
}

namespace {

void ContentsAtTheirPlaces(CREZDir& dir, bool held)
{
    for (CREZFile* file : dir.files) {
        file->data = FileContents();
        if (held) {
            file->data.from = FileContents::From::Archive;
            file->data.at = file->offset;
        }
    }
    for (CREZDir* sub : dir.dirs)
        ContentsAtTheirPlaces(*sub, held);
}

}  // namespace

void CREZ::ReadFromSavedArchive(const std::string& path)
{
    auto saved = std::make_shared<InputFile>();
    // A package that may be written but not read leaves a tree to list.
    const bool held = saved->Open(path);
    ContentsAtTheirPlaces(*root, held);
    dataLoaded = held;
    archive_ = held ? std::move(saved) : nullptr;
    archivePath_ = held ? path : std::string();
    patch_.reset();
    folder_.clear();
}
