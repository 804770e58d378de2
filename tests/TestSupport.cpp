// Test helpers: capturing standard output, scratch folders, whole-file reads and writes.
#include "TestSupport.h"

#include "archive/CREZ.h"
#include "platform/Folders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
// The POSIX names used below map to the Windows runtime's underscored functions, so the capture
// code needs only one spelling.
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The runtime's tmpfile() makes its files in the drive's root with names
// counted per process, so test processes run side by side can collide: a
// file of our own in the temporary folder, removed when closed.
FILE* CaptureFile(std::string* path)
{
    // Tries up to 100 random names. Opening with mode "x" fails when the name already exists, so a
    // collision moves on to another name rather than sharing a file. After the last failed attempt
    // it returns null, and CaptureStdout throws.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = (fs::temp_directory_path() / ("rez-capture-" + std::to_string(random()) + ".txt")).string();
        if (FILE* file = fopen(path->c_str(), "w+bx"))
            return file;
    }
    return nullptr;
}
#else
FILE* CaptureFile(std::string* path)
{
    // An empty path tells CaptureStdout there is nothing to remove, because tmpfile's file goes
    // away on its own when closed.
    path->clear();
    return tmpfile();
}
#endif

}  // namespace

std::string CaptureStdout(const std::function<void()>& fn)
{
    // Flushing first sends text that is already buffered to the real standard output; otherwise it
    // would be written into the capture.
    fflush(stdout);
    std::string capturePath;
    FILE* capture = CaptureFile(&capturePath);
    if (!capture)
        throw std::runtime_error("no file to capture standard output in");
    // Keeps a duplicate of the original descriptor so that standard output can be pointed back at
    // it once fn has run.
    int saved = dup(fileno(stdout));
    dup2(fileno(capture), fileno(stdout));
    fn();
    // Flushes fn's buffered output into the capture file while descriptor 1 still points there;
    // after the restore it would go to the terminal.
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string text;
    // The file was just written through descriptor 1, so reading starts from its beginning.
    rewind(capture);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, capture)) > 0)
        text.append(buffer, got);
    fclose(capture);
    if (!capturePath.empty())
        remove(capturePath.c_str());
#ifdef _WIN32
    // Standard output is in text mode on Windows: compare with plain line feeds.
    std::string plain;
    // Drops only a '\r' that is directly followed by '\n'. For example "a\r\nb\r" becomes
    // "a\nb\r".
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    text.swap(plain);
#endif
    return text;
}

bool Quietly(const std::function<bool()>& fn)
{
    // Starts as false so that a value is always returned. fn sets it inside the capture.
    bool result = false;
    CaptureStdout([&] { result = fn(); });
    return result;
}

ScratchDir::ScratchDir()
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("rez-test-" + std::to_string(random()));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            // The trailing "/" lets Path() join a name by plain concatenation.
            path_ = candidate.string() + "/";
            return;
        }
    }
    // Reached only after 100 candidate names all failed to be created.
    throw std::runtime_error("cannot make a scratch folder");
}

ScratchDir::~ScratchDir()
{
    std::error_code error;
    // Owner permissions are added back first, so a test that took them away from the folder does
    // not stop the removal. Errors go into error_code so the destructor never throws.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

std::string ScratchDir::Path(const std::string& name) const { return path_ + name; }

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    // Missing parent folders are created, so a path such as "a/b/c.bin" can be written into an
    // empty scratch folder.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

SavedArchive::SavedArchive(CREZ& rez)
{
    const std::string path = dir_.Path("saved.rez");
    // SaveREZ's messages are captured into output_, and the file is read back only when the save
    // reports success.
    output_ = CaptureStdout([&] { saved_ = rez.SaveREZ(path); });
    if (saved_)
        bytes_ = ReadFileBytes(path);
}

std::string SavedArchive::Contents(const CREZFile* file) const
{
    // The sum is widened to 64 bits so it cannot wrap. In 32 bits, offset 4294967280 plus length
    // 32 would wrap to 16 and pass the check; widened it is 4294967312, which exceeds any held
    // size.
    if (!saved_ || uint64_t{file->offset} + file->length > bytes_.size())
        return "<unreadable>";
    return bytes_.substr(file->offset, file->length);
}

bool SavedAndLoaded(CREZ& rez, const std::string& path)
{
    return Quietly([&] { return rez.SaveREZ(path) && rez.LoadREZ(path, true); });
}

std::string ContentsOf(CREZ& rez, const CREZFile* file)
{
    // A file with no held contents gets "<null>" without any save being made.
    if (!file->data.Held())
        return "<null>";
    return SavedArchive(rez).Contents(file);
}

FileContents HeldBytes(const std::string& bytes)
{
    uint8_t* raw = new uint8_t[bytes.size() + 1];
    std::copy(bytes.begin(), bytes.end(), raw);
    // The array deleter matches the new[] above, so the shared buffer is released with delete[].
    return FileContents::InMemory(std::shared_ptr<const uint8_t>(raw, std::default_delete<uint8_t[]>()));
}

const std::string S(1, kPathSeparator);
const std::string kScale = "[0]=====[20]======[40]======[60]======[80]======[100]%\n";
const std::string kFullBar = kScale + std::string(50, '.') + "\n\n";

void StartTree(CREZ& rez)
{
    // Any earlier tree is released first. Setting dataLoaded afterwards marks the new tree as one
    // that holds contents.
    rez.Free();
    rez.root = std::make_unique<CREZDir>(0, 0, 0, "ROOT");
    rez.dataLoaded = true;
}

// The total counts every file and folder below the root, not the root itself, as GetNodesCount's
// test shows.
void FinishTree(CREZ& rez) { rez.nodesTotal = rez.root->GetNodesCount(); }

CREZFile* AddHeldFile(CREZDir* dir, const std::string& name, const std::string& extension,
                      const std::string& contents, uint32_t extra)
{
    // Offset 0 with a length equal to the contents' size. The contents themselves are attached on
    // the next line.
    CREZFile* file = dir->AddFile(0, static_cast<uint32_t>(contents.size()), extra, extension, name);
    file->data = HeldBytes(contents);
    return file;
}

std::string Listing(const CREZ& rez)
{
    return CaptureStdout([&] { rez.root->List(0); });
}

#ifndef _WIN32
void SignalTheProcessForGood(int number)
{
    // Never leaves the loop. It sends the signal again every 200 ms, and kill, getpid and
    // nanosleep are all async-signal-safe.
    for (;;) {
        kill(getpid(), number);
        const timespec interval = {0, 200 * 1000 * 1000};
        nanosleep(&interval, nullptr);
    }
}

int InChildWithFileSizeLimit(unsigned long bytes, const std::function<int()>& fn)
{
    // Flushing before fork keeps buffered text from being written twice, once by the parent and
    // once by the child.
    fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit returns fn's result as the exit code and skips the parent's exit handlers, which
        // belong to the parent.
        _exit(fn());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

namespace {

constexpr int kUnavailable = 77;

// Forks; the child runs setup (false: it cannot be done here), then fn, and
// ends with whether fn recorded a failure.
ChildResult InChild(const std::function<bool()>& setup, const std::function<void()>& fn)
{
    fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return ChildResult::Failed;
    if (child == 0) {
        if (!setup())
            _exit(kUnavailable);
        fn();
        fflush(stdout);
        // GoogleTest's record of failures lives in the child's memory, so it reaches the parent
        // only through the exit code.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // A child ended by a signal also counts as Failed.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return ChildResult::Failed;
    if (WEXITSTATUS(status) == kUnavailable)
        return ChildResult::Unavailable;
    return WEXITSTATUS(status) == 0 ? ChildResult::Passed : ChildResult::Failed;
}

bool WriteText(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    // Succeeds only if the whole text goes out in a single write.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

}  // namespace

ChildResult AsUnprivilegedUser(const std::string& folder, const std::function<void()>& fn)
{
    const bool root = geteuid() == 0;
    if (root) {
        const uid_t nobody = 65534;
        std::error_code error;
        // lchown changes links themselves rather than what they point to. The folder and all its
        // contents are handed over before the child drops its identity.
        if (lchown(folder.c_str(), nobody, nobody) != 0)
            return ChildResult::Failed;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error))
            if (lchown(it->path().c_str(), nobody, nobody) != 0)
                return ChildResult::Failed;
        if (error)
            return ChildResult::Failed;
    }
    return InChild(
        [root] {
            // The order matters. Groups and the group id are changed while the process is still
            // root, since once the user id is dropped neither may be changed.
            return !root || (setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                             setresuid(65534, 65534, 65534) == 0);
        },
        fn);
}

ChildResult WithNullDeviceAt(const std::string& path, const std::function<void()>& fn)
{
    return InChild(
        [&path] {
            if (geteuid() == 0)
                return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
            // The ids are read before unshare, while they are still the caller's, because the maps
            // written below must name them.
            const uid_t uid = geteuid();
            const gid_t gid = getegid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return false;
            // An unprivileged process must write "deny" to setgroups before it may write gid_map.
            // The maps make the caller root inside the new namespace, which mount then requires.
            if (!WriteText("/proc/self/setgroups", "deny") ||
                !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                return false;
            // The empty file is the bind target. O_EXCL makes an existing path a setup failure.
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                return false;
            close(fd);
            // Marking "/" private first keeps the bind mount inside the child's namespace.
            return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) == 0;
        },
        fn);
}
#endif

namespace {

void SetWorkers(const std::string& value)
{
#ifdef _WIN32
    _putenv_s("REZ_WORKERS", value.c_str());
#else
    // An empty value removes the variable, which is how the destructor restores "not set".
    if (value.empty())
        unsetenv("REZ_WORKERS");
    else
        setenv("REZ_WORKERS", value.c_str(), 1);
#endif
}

}  // namespace

WorkersSetting::WorkersSetting(const std::string& workers)
{
    // Remembers whether the variable existed and what it held, so that the destructor can restore
    // exactly that.
    const char* before = getenv("REZ_WORKERS");
    had_ = before != nullptr;
    before_ = had_ ? before : "";
    SetWorkers(workers);
}

WorkersSetting::~WorkersSetting() { SetWorkers(had_ ? before_ : ""); }

bool CanStartAfresh()
{
#ifdef _WIN32
    return true;
#else
    // The static holds the answer, so the probe process is forked and started at most once per
    // run.
    static const bool can = [] {
        const pid_t child = fork();
        if (child == 0) {
            // Lists no test: starts and ends at once where it can start.
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execl("/proc/self/exe", "rez_unit_tests", "--gtest_list_tests", "--gtest_filter=-*",
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. Any exit code other than 0 makes the answer false.
            _exit(127);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }();
    return can;
#endif
}
