// Fuzz target for the folder export: any bytes, taken as an archive, are
// loaded with contents and extracted twice into a target folder inside a
// sandbox that holds a planted file, a planted link and a folder the links
// lead to. Nothing outside the target may change, and no link, planted
// beside the target or in it, may be written through.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>

#include "archive/CREZ.h"

namespace fs = std::filesystem;

namespace {

std::string g_sandbox;

void RemoveSandbox()
{
    std::error_code ignored;
    fs::remove_all(g_sandbox, ignored);
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "fuzz check failed: %s\n", what);
        abort();
    }
}

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const void* bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    Check(out.good(), "the sandbox can be written");
}

// Every entry below the sandbox but the target and the archive, links not
// followed: its kind and what it holds (a file's bytes, a link's text).
using Snapshot = std::map<std::string, std::string>;

Snapshot Take()
{
    Snapshot shot;
    const fs::path base(g_sandbox);
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), base).generic_string();
        if (name == "target" || name == "in.rez") {
            it.disable_recursion_pending();
            if (name == "target")
                shot[name] = "folder";  // it stays a folder, whatever it holds
            continue;
        }
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            shot[name] = "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            shot[name] = "folder";
        else if (fs::is_regular_file(status))
            shot[name] = "file " + ReadWhole(it->path());
        else
            shot[name] = "other";
    }
    return shot;
}

// Names a crafted archive is likely to use, each planted in the target as a
// link to somewhere outside it.
const char* const kPlantedInTarget[] = {"a", "b", "sub", "a.txt", "f", "d"};

void PrepareTarget()
{
    const fs::path target = fs::path(g_sandbox) / "target";
    fs::create_directory(target);
    for (const char* name : kPlantedInTarget)
        fs::create_symlink(name[0] == 'f' ? "../planted.txt" : "../outside", target / name);
}

void MakeSandbox()
{
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/rez-fuzz-extract-XXXXXX";
    Check(mkdtemp(&pattern[0]) != nullptr, "a sandbox can be made");
    g_sandbox = pattern;
    atexit(RemoveSandbox);
    const fs::path sandbox(g_sandbox);
    fs::create_directory(sandbox / "outside");
    WriteWhole(sandbox / "planted.txt", "planted", 7);
    fs::create_directory_symlink("outside", sandbox / "link");
    fs::create_symlink("planted.txt", sandbox / "file-link");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (g_sandbox.empty())
        MakeSandbox();
    const fs::path sandbox(g_sandbox);
    WriteWhole(sandbox / "in.rez", bytes, size);
    PrepareTarget();
    const Snapshot before = Take();

    CREZ rez;
    Check(rez.LoadREZ((sandbox / "in.rez").string(), true), "an existing file loads");
    // Twice: the second run meets what the first wrote in every place.
    for (int round = 0; round < 2; ++round) {
        rez.SaveDirectory((sandbox / "target").string() + "/");
        Check(Take() == before, "nothing outside the target changes");
        Check(fs::is_empty(sandbox / "outside"), "no link leads a write outside the target");
    }

    std::error_code error;
    fs::remove_all(sandbox / "target", error);
    Check(!error, "the target can be removed");
    return 0;
}
