// Fuzz target for the REZ reader: any bytes, taken as an archive, are loaded
// view-only and with contents and listed; what loads with contents is saved,
// loaded again, must come back as the same tree, and saves to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/CREZ.h"

namespace {

std::string g_folder;

void RemoveFolder()
{
    for (const char* name : {"in.rez", "one.rez", "two.rez"})
        unlink((g_folder + name).c_str());
    rmdir(g_folder.c_str());
}

const std::string& Folder()
{
    if (g_folder.empty()) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/rez-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0]))
            abort();
        g_folder = pattern + "/";
        atexit(RemoveFolder);
    }
    return g_folder;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "fuzz check failed: %s\n", what);
        abort();
    }
}

// Where each file's bytes lay in the archive a tree was read from, in the
// order SameTree meets them.
void SourcesOf(const CREZDir& dir, std::vector<uint64_t>& at)
{
    for (const CREZFile* file : dir.files)
        at.push_back(file->data.at);
    for (const CREZDir* sub : dir.dirs)
        SourcesOf(*sub, at);
}

// Names, extensions, extra values, lengths, places, contents and order, at
// every depth. a is the tree read from `from`, its files' bytes at
// `sources` there, and then saved into `saved`; b was loaded from `saved`.
// The save has given a the places it wrote, and a now reads from there.
bool SameTree(const CREZDir& a, const std::string& from, const uint64_t*& sources, const CREZDir& b,
              const std::string& saved)
{
    if (a.name != b.name || a.extra != b.extra || a.offset != b.offset || a.length != b.length ||
        a.files.size() != b.files.size() || a.dirs.size() != b.dirs.size())
        return false;
    for (size_t i = 0; i < a.files.size(); ++i) {
        const CREZFile& x = *a.files[i];
        const CREZFile& y = *b.files[i];
        if (x.name != y.name || x.extension != y.extension || x.extra != y.extra || x.length != y.length ||
            x.offset != y.offset || x.data.at != x.offset)
            return false;
        // The bytes the save read from the first archive are those the second holds.
        const uint64_t source = *sources++;
        if (x.length > 0 && from.compare(source, x.length, saved, y.offset, y.length) != 0)
            return false;
    }
    for (size_t i = 0; i < a.dirs.size(); ++i)
        if (!SameTree(*a.dirs[i], from, sources, *b.dirs[i], saved))
            return false;
    return true;
}

void CheckLoaded(const CREZ& rez, bool data)
{
    Check(rez.root != nullptr, "a load that opened holds a tree");
    Check(rez.dataLoaded == data, "dataLoaded follows the flag");
    Check(rez.nodesTotal == rez.root->GetNodesCount(), "nodesTotal counts the tree");
    Check(rez.nodesDone == 0 && rez.dotsPrinted == 0, "counters are 0 after a load");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string in = Folder() + "in.rez";
    const std::string one = Folder() + "one.rez";
    const std::string two = Folder() + "two.rez";
    {
        std::ofstream out(in, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }

    CREZ view;
    Check(view.LoadREZ(in, false), "an existing file loads");
    CheckLoaded(view, false);
    view.root->List(0);

    CREZ full;
    Check(full.LoadREZ(in, true), "an existing file loads");
    CheckLoaded(full, true);
    full.root->List(0);

    std::vector<uint64_t> sources;
    SourcesOf(*full.root, sources);
    Check(full.SaveREZ(one), "a tree with contents saves");
    CREZ again;
    Check(again.LoadREZ(one, true), "a saved archive loads");
    CheckLoaded(again, true);
    const std::string saved = ReadWhole(one);
    const uint64_t* source = sources.data();
    Check(SameTree(*full.root, std::string(reinterpret_cast<const char*>(bytes), size), source, *again.root,
                   saved),
          "a saved archive loads as the tree saved");
    Check(again.SaveREZ(two), "a reloaded tree saves");
    Check(saved == ReadWhole(two), "saving the reloaded tree gives the same bytes");
    return 0;
}
