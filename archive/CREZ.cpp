// The archive tree: adding nodes, dropping the tree, listing and counting.
#include "CREZ.h"

#include <cstring>

namespace {

// Below this many entries a directory is scanned; from it up it is indexed.
constexpr size_t kIndexFrom = 32;

// A hash of a name eight bytes at a time: names are short, and a general
// byte-wise hash costs more than the rest of adding a node.
uint64_t HashMore(uint64_t hash, std::string_view text)
{
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    hash = (hash ^ text.size()) * kMultiplier;
    const char* p = text.data();
    for (size_t left = text.size(); left > 0;) {
        const size_t n = left < 8 ? left : 8;
        uint64_t word = 0;
        memcpy(&word, p, n);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
        p += n;
        left -= n;
    }
    return hash;
}

uint32_t Fold(uint64_t hash)
{
    hash ^= hash >> 32;
    return static_cast<uint32_t>(hash * 0xD6E8FEB86659FD93u >> 32);
}

uint32_t FileHash(std::string_view name, std::string_view extension)
{
    return Fold(HashMore(HashMore(0, name), extension));
}

uint32_t DirHash(std::string_view name) { return Fold(HashMore(0, name)); }

// The entry of list for which same holds, through the index once there is one.
template <class Node, class Same>
Node* FindEntry(const NodeList<Node>& list, const NameIndex& index, uint32_t hash, Same same)
{
    if (list.size() >= kIndexFrom) {
        const ptrdiff_t at = index.Find(hash, [&](size_t i) { return same(list[i]); });
        return at < 0 ? nullptr : list[static_cast<size_t>(at)];
    }
    for (Node* node : list)
        if (same(node))
            return node;
    return nullptr;
}

// Adds the newest entry of list to the index, making the index when the list
// first reaches its size.
template <class Node, class HashOf>
void IndexNewest(const NodeList<Node>& list, NameIndex& index, HashOf hashOf)
{
    if (list.size() == kIndexFrom) {
        size_t i = 0;
        for (const Node* node : list)
            index.Insert(hashOf(*node), i++);
    } else if (list.size() > kIndexFrom) {
        index.Insert(hashOf(*list.back()), list.size() - 1);
    }
}

uint32_t HashOfFile(const CREZFile& file) { return FileHash(file.name, file.extension); }
uint32_t HashOfDir(const CREZDir& dir) { return DirHash(dir.name); }

// The listing, formatted by hand into one buffer and written in large
// pieces: printf for each line cost more than reading and building the tree.
// Bytes as printf("%s") and "%u" give them.
class ListingText {
public:
    ~ListingText() { Flush(); }

    void Line(int depth, const char* kind, const std::string& name, const std::string* extension,
              uint32_t offset, uint32_t length)
    {
        for (int i = 0; i < depth; ++i)
            Append("  ", 2);
        Append(kind, strlen(kind));
        Append(": \"", 3);
        // A name is printed up to a zero byte in it, as "%s" would.
        const size_t nameLength = strlen(name.c_str());
        Append(name.data(), nameLength);
        if (extension && !extension->empty() && nameLength == name.size()) {
            Append(".", 1);
            Append(extension->data(), strlen(extension->c_str()));
        }
        Append("\" Offset: ", 10);
        Number(offset);
        Append(" Length: ", 9);
        Number(length);
        Append("\n", 1);
    }

    void Flush()
    {
        fwrite(buffer_, 1, used_, stdout);
        used_ = 0;
    }

private:
    void Append(const char* text, size_t n)
    {
        while (n > 0) {
            if (used_ == sizeof buffer_)
                Flush();
            const size_t room = sizeof buffer_ - used_;
            const size_t chunk = n < room ? n : room;
            memcpy(buffer_ + used_, text, chunk);
            used_ += chunk;
            text += chunk;
            n -= chunk;
        }
    }

    void Number(uint32_t value)
    {
        char digits[10];
        size_t n = sizeof digits;
        do {
            digits[--n] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        Append(digits + n, sizeof digits - n);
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
    : offset(offset), length(length), extra(extra), extension(extension), name(name)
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
    const uint32_t hash = FileHash(name, extension);
    const CREZFile* existing = FindEntry(files, fileIndex_, hash, [&](const CREZFile* file) {
        return file->name == name && file->extension == extension;
    });
    if (existing) {
        printf("Trying to add file to CREZDir instance. It already has a file with the same name: %s*%s\n\n",
               existing->name.c_str(), existing->extension.c_str());
        return nullptr;
    }
    CREZFile* file = files.Append(arena_, offset, length, extra, extension, name);
    IndexNewest(files, fileIndex_, HashOfFile);
    return file;
}

CREZDir* CREZDir::AddDir(unsigned offset, unsigned length, unsigned extra, std::string_view name)
{
    const CREZDir* existing = FindEntry(dirs, dirIndex_, DirHash(name),
                                        [&](const CREZDir* dir) { return dir->name == name; });
    if (existing) {
        printf("Trying to add directory to CREZDir instance. It already has a directory with the same name: %s\n\n",
               existing->name.c_str());
        return nullptr;
    }
    CREZDir* dir = dirs.Append(arena_, arena_, offset, length, extra, name);
    IndexNewest(dirs, dirIndex_, HashOfDir);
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
    folder_.clear();
    dataLoaded = false;
    dotsPrinted = 0;
    nodesDone = 0;
    nodesTotal = 0;
}
