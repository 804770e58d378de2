// Helpers shared by the unit tests: capturing what the code prints, and
// scratch folders that remove themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Runs fn and returns everything it wrote to standard output.
std::string CaptureStdout(const std::function<void()>& fn);
// Runs fn with its standard output thrown away and returns its result: for a
// step whose result an ASSERT checks, which inside a lambda would only leave it.
bool Quietly(const std::function<bool()>& fn);

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // The folder's path followed by name (name may hold '/').
    std::string Path(const std::string& name = "") const;

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);

// Sets REZ_WORKERS while it lives, so that a test can pin how many threads
// a write uses.
class WorkersSetting {
public:
    explicit WorkersSetting(const std::string& workers);
    ~WorkersSetting();
    WorkersSetting(const WorkersSetting&) = delete;
    WorkersSetting& operator=(const WorkersSetting&) = delete;

private:
    bool had_ = false;
    std::string before_;
};

class CREZ;
class CREZDir;
class CREZFile;
struct FileContents;

// The separator the program puts between the levels of a path, as a string.
extern const std::string S;
// The progress bar's scale line, and a whole bar with its closing lines.
extern const std::string kScale;
extern const std::string kFullBar;

// An archive held with contents and an empty root, as a program building a
// tree starts it; FinishTree sets nodesTotal as a load would.
void StartTree(CREZ& rez);
void FinishTree(CREZ& rez);
// A file whose contents are held in memory.
CREZFile* AddHeldFile(CREZDir* dir, const std::string& name, const std::string& extension,
                      const std::string& contents, uint32_t extra = 0);
#ifndef _WIN32
// Runs fn in a child process whose files may not grow past `bytes` (writes
// past it fail instead of raising a signal); returns the child's exit code,
// fn's result, or -1 when the child did not end normally.
int InChildWithFileSizeLimit(unsigned long bytes, const std::function<int()>& fn);

// What a child ran for a test: passed, failed (its failures shown there), or
// could not be set up here.
enum class ChildResult { Passed, Failed, Unavailable };
// For GoogleTest's messages.
inline void PrintTo(ChildResult result, std::ostream* out)
{
    *out << (result == ChildResult::Passed ? "Passed" : result == ChildResult::Failed ? "Failed" : "Unavailable");
}

// Runs fn in a child process that permissions bind. As root the child drops
// to user and group 65534 with no other groups (what setpriv --reuid --regid
// --clear-groups does), and `folder`, with everything in it, is handed to
// that user first; anyone else runs fn as they are.
ChildResult AsUnprivilegedUser(const std::string& folder, const std::function<void()>& fn);

// For a worker thread that ends the run as a user would: sends the ending
// signal to the process, which leaves it to the main thread, and never
// returns. It sends it again now and then: ThreadSanitizer may hold a
// signal back for a thread just entering a wait, for good; one sent while
// the handler runs waits, blocked, and is never taken. Async-signal-safe.
[[noreturn]] void SignalTheProcessForGood(int number);

// Runs fn in a child process in which `path` is a character device, the
// system's null device: made with mknod as root, else bound over an empty
// file in a user and mount namespace of the child's own (Unavailable where
// the system allows no such namespace).
ChildResult WithNullDeviceAt(const std::string& path, const std::function<void()>& fn);
#endif

// The held tree as the listing prints it.
std::string Listing(const CREZ& rez);
// The held tree saved by SaveREZ into an archive of its own, so that its
// files' contents are read back as a save writes them. The tree takes the
// places of that archive, as after any save.
class SavedArchive {
public:
    explicit SavedArchive(CREZ& rez);
    // False when the save failed; its messages are in Output().
    bool Saved() const { return saved_; }
    const std::string& Output() const { return output_; }
    // A file node's bytes in the saved archive; "<unreadable>" when the save
    // failed.
    std::string Contents(const CREZFile* file) const;

private:
    ScratchDir dir_;
    bool saved_ = false;
    std::string output_;
    std::string bytes_;
};
// The held tree saved into the archive at path and loaded back from it with
// contents, quietly: an extraction's members then come from a package, as
// they do for "-rd". False when the save or the load failed.
bool SavedAndLoaded(CREZ& rez, const std::string& path);
// A file node's contents as a save writes them, "<null>" when none are held
// (view-only), "<unreadable>" when the save cannot have them.
std::string ContentsOf(CREZ& rez, const CREZFile* file);
// Contents held in memory, as a program building a tree gives them.
FileContents HeldBytes(const std::string& bytes);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Whether this test program can be started afresh, as a death test of the
// "threadsafe" style does. Not under user-mode emulation on a kernel that
// runs no programs of the emulated kind: there the new program cannot start.
bool CanStartAfresh();
