// The benchmark's floor: pack, extract and list with the least work the
// machine allows, so that the tool's times can be read against it.
//
//   rezfloor pack FOLDER OUT     every file's bytes read once and written once
//   rezfloor extract REZ FOLDER  every member created and copied from the archive
//   rezfloor list REZ            the directory blocks read and one line printed per entry
//
// Each step is one system call through one 1 MiB buffer: open, read, close;
// a write when the buffer is full; larger files go in 1 MiB pieces. Linux
// only; anything unexpected stops it with a message, nothing more. The
// archive it packs is laid out as the tool lays out its own (files of a folder
// in byte order of their names, then its sub-folders, then its block), so the
// two write the same bytes and the benchmark can compare them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/REZFormat.h"

namespace {

constexpr size_t kBufferSize = 1024 * 1024;
alignas(4096) char buffer[kBufferSize];

// The layout's constants come from the tool's own format header, so the
// floor cannot drift from what the tool writes.
using rez::kFileTag;
using rez::kHeaderText;
using rez::kHeaderTextSize;
using rez::kHeaderWords;
using rez::kRootOffsetPos;

[[noreturn]] void Die(const char* what, const std::string& path)
{
    fprintf(stderr, "rezfloor: %s: %s: %s\n", what, path.c_str(), strerror(errno));
    exit(2);
}

void PutU32(std::string& out, uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}

uint32_t GetU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24;
}

void WriteAll(int fd, const char* p, size_t n, const char* path)
{
    while (n > 0) {
        const ssize_t done = write(fd, p, n);
        if (done <= 0)
            Die("write", path);
        p += done;
        n -= static_cast<size_t>(done);
    }
}

// ---- pack ----

struct Packer {
    int out = -1;
    const char* outPath = nullptr;
    size_t fill = 0;      // bytes waiting in the buffer
    uint64_t position = 0;  // archive offset of the next byte

    void Flush()
    {
        WriteAll(out, buffer, fill, outPath);
        fill = 0;
    }

    void Put(const char* p, size_t n)
    {
        while (n > 0) {
            const size_t take = std::min(n, kBufferSize - fill);
            memcpy(buffer + fill, p, take);
            fill += take;
            position += take;
            p += take;
            n -= take;
            if (fill == kBufferSize)
                Flush();
        }
    }

    // Reads a file into the free part of the buffer until it gives less than
    // was asked: the end of a regular file, with no stat needed.
    uint32_t CopyIn(int fd, const std::string& name)
    {
        uint64_t length = 0;
        for (;;) {
            const size_t room = kBufferSize - fill;
            const ssize_t got = read(fd, buffer + fill, room);
            if (got < 0)
                Die("read", name);
            fill += static_cast<size_t>(got);
            length += static_cast<uint64_t>(got);
            if (fill == kBufferSize)
                Flush();
            if (static_cast<size_t>(got) < room)
                break;
        }
        position += length;
        return static_cast<uint32_t>(length);
    }

    // Packs the folder open as dirFd (which it closes); gives its block's place.
    void Folder(int dirFd, const std::string& path, uint32_t* blockOffset, uint32_t* blockLength)
    {
        DIR* dir = fdopendir(dirFd);
        if (!dir)
            Die("fdopendir", path);
        std::vector<std::string> files, folders;
        while (const dirent* e = readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            unsigned char type = e->d_type;
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(dirFd, n, &st, 0) != 0)
                    Die("stat", path + n);
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR)
                folders.emplace_back(n);
            else if (type == DT_REG)
                files.emplace_back(n);
        }
        std::sort(files.begin(), files.end());
        std::sort(folders.begin(), folders.end());

        std::string block;
        for (const std::string& full : files) {
            const int fd = openat(dirFd, full.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                Die("open", path + full);
            const uint32_t offset = static_cast<uint32_t>(position);
            const uint32_t length = CopyIn(fd, full);
            close(fd);

            const size_t dot = full.rfind('.');
            const size_t nameEnd = dot == std::string::npos ? full.size() : dot;
            const size_t extStart = dot == std::string::npos ? full.size() : dot + 1;
            char type[4] = {0, 0, 0, 0};
            for (size_t i = 0; i < 4 && full.size() - i > extStart; ++i)
                type[i] = full[full.size() - 1 - i];
            PutU32(block, 0);
            PutU32(block, offset);
            PutU32(block, length);
            PutU32(block, 0);
            PutU32(block, kFileTag);
            block.append(type, 4);
            PutU32(block, 0);
            block.append(full, 0, nameEnd);
            block.append(2, '\0');
        }
        for (const std::string& name : folders) {
            const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                Die("open", path + name);
            uint32_t offset, length;
            Folder(fd, path + name + "/", &offset, &length);
            PutU32(block, 1);
            PutU32(block, offset);
            PutU32(block, length);
            PutU32(block, 0);
            block.append(name);
            block.append(1, '\0');
        }
        closedir(dir);
        *blockOffset = static_cast<uint32_t>(position);
        *blockLength = static_cast<uint32_t>(block.size());
        Put(block.data(), block.size());
    }
};

void Pack(const char* folder, const char* outPath)
{
    Packer p;
    p.outPath = outPath;
    p.out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (p.out < 0)
        Die("create", outPath);
    std::string header(kHeaderText, kHeaderTextSize);
    for (uint32_t w : kHeaderWords)
        PutU32(header, w);
    header.append(1, '\0');
    p.Put(header.data(), header.size());

    const int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        Die("open", folder);
    uint32_t rootOffset, rootLength;
    p.Folder(dirFd, folder, &rootOffset, &rootLength);
    p.Flush();

    std::string words;
    PutU32(words, rootOffset);
    PutU32(words, rootLength);
    if (pwrite(p.out, words.data(), words.size(), kRootOffsetPos) != 8)
        Die("write", outPath);
    if (close(p.out) != 0)
        Die("close", outPath);
}

// ---- reading the archive ----

int archive = -1;
const char* archivePath = nullptr;

void ReadAt(char* to, size_t n, uint64_t offset)
{
    if (pread(archive, to, n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n))
        Die("read", archivePath);
}

void OpenArchive(const char* path, uint32_t* rootOffset, uint32_t* rootLength)
{
    archivePath = path;
    archive = open(path, O_RDONLY | O_CLOEXEC);
    if (archive < 0)
        Die("open", path);
    char words[8];
    ReadAt(words, sizeof words, kRootOffsetPos);
    *rootOffset = GetU32(words);
    *rootLength = GetU32(words + 4);
}

// One element of a directory block, as read in place.
struct Element {
    bool isFile;
    uint32_t offset, length;
    std::string name;  // a file's full name, with its extension
};

// Walks a block's elements (files end their name with two zero bytes,
// folders with one).
template <class Visit>
void ForEachElement(const std::vector<char>& block, Visit visit)
{
    const size_t end = block.size() - 2;
    size_t at = 0;
    Element e;
    while (at < end) {
        const char* p = block.data() + at;
        e.isFile = GetU32(p) == 0;
        e.offset = GetU32(p + 4);
        e.length = GetU32(p + 8);
        if (e.isFile) {
            const char* name = p + 28;
            size_t n = 0;
            while (name[n] != '\0' || name[n + 1] != '\0')
                ++n;
            e.name.assign(name, n);
            const char* type = p + 20;
            if (type[3] || type[2] || type[1] || type[0]) {
                e.name += '.';
                for (int i = 3; i >= 0; --i)
                    if (type[i])
                        e.name += type[i];
            }
            at += 28 + n + 2;
        } else {
            const char* name = p + 16;
            const size_t n = strlen(name);
            e.name.assign(name, n);
            at += 16 + n + 1;
        }
        visit(e);
    }
}

// A block with two zero bytes after it, so that a name cut by its end stops.
std::vector<char> ReadBlock(uint32_t offset, uint32_t length)
{
    std::vector<char> block(size_t{length} + 2, '\0');
    if (length > 0)
        ReadAt(block.data(), length, offset);
    return block;
}

// ---- extract ----

void ExtractFolder(int dirFd, const std::string& path, uint32_t offset, uint32_t length)
{
    const std::vector<char> block = ReadBlock(offset, length);
    ForEachElement(block, [&](const Element& e) {
        if (e.isFile) {
            const int fd = openat(dirFd, e.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                Die("create", path + e.name);
            uint64_t from = e.offset;
            for (uint32_t left = e.length; left > 0;) {
                const size_t n = std::min<size_t>(left, kBufferSize);
                ReadAt(buffer, n, from);
                WriteAll(fd, buffer, n, e.name.c_str());
                from += n;
                left -= static_cast<uint32_t>(n);
            }
            if (close(fd) != 0)
                Die("close", path + e.name);
        } else {
            if (mkdirat(dirFd, e.name.c_str(), 0755) != 0 && errno != EEXIST)
                Die("mkdir", path + e.name);
            const int fd = openat(dirFd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                Die("open", path + e.name);
            ExtractFolder(fd, path + e.name + "/", e.offset, e.length);
            close(fd);
        }
    });
}

void Extract(const char* rezPath, const char* folder)
{
    uint32_t rootOffset, rootLength;
    OpenArchive(rezPath, &rootOffset, &rootLength);
    if (mkdir(folder, 0755) != 0 && errno != EEXIST)
        Die("mkdir", folder);
    const int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        Die("open", folder);
    ExtractFolder(dirFd, folder, rootOffset, rootLength);
    close(dirFd);
}

// ---- list ----

// Lines are formatted by hand into a buffer of their own and written in
// large pieces.
struct Printer {
    std::string text;

    void Line(int depth, const char* kind, const std::string& name, uint32_t offset, uint32_t length)
    {
        text.append(2 * static_cast<size_t>(depth), ' ');
        text += kind;
        text += ": \"";
        text += name;
        text += "\" Offset: ";
        Number(offset);
        text += " Length: ";
        Number(length);
        text += '\n';
        if (text.size() >= 64 * 1024)
            Flush();
    }
    void Number(uint32_t v)
    {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n > 0)
            text += digits[--n];
    }
    void Flush()
    {
        WriteAll(1, text.data(), text.size(), "standard output");
        text.clear();
    }
};

// Like the tool's listing: a folder's line, its files, then its sub-folders.
void ListFolder(Printer& out, int depth, const std::string& name, uint32_t offset, uint32_t length)
{
    out.Line(depth, "Directory", name, offset, length);
    const std::vector<char> block = ReadBlock(offset, length);
    std::vector<Element> folders;
    ForEachElement(block, [&](const Element& e) {
        if (e.isFile)
            out.Line(depth + 1, "File", e.name, e.offset, e.length);
        else
            folders.push_back(e);
    });
    for (const Element& f : folders)
        ListFolder(out, depth + 1, f.name, f.offset, f.length);
}

void List(const char* rezPath)
{
    uint32_t rootOffset, rootLength;
    OpenArchive(rezPath, &rootOffset, &rootLength);
    Printer out;
    ListFolder(out, 0, "ROOT", rootOffset, rootLength);
    out.Flush();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pack" && argc == 4)
        Pack(argv[2], argv[3]);
    else if (command == "extract" && argc == 4)
        Extract(argv[2], argv[3]);
    else if (command == "list" && argc == 3)
        List(argv[2]);
    else {
        fprintf(stderr, "usage: rezfloor pack FOLDER OUT | extract REZ FOLDER | list REZ\n");
        return 2;
    }
    return 0;
}
