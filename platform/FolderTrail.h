// The folders along the path of a walk through a tree on disk, held open from
// where the walk started down to the folder it stands in (Folders.h says
// which way of holding a folder serves what). Going down a level opens one
// folder in the one above; going back up opens nothing. The calls made for
// an entry then look it up in its own folder, never along its whole path
// again, so they cost the same at any depth and for paths longer than the
// system takes whole.
//
// Where a folder cannot be held (no descriptor left, a folder that may be
// passed through but not opened, Windows, which keeps no folders open for
// this), the calls look the entry's whole path up, as their path-based
// namesakes do: the outcome is the same either way, only the cost differs.
// One thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/FolderListing.h"

class InputFile;
struct EntryId;
struct FileStamp;

class FolderTrail {
public:
    FolderTrail();
    ~FolderTrail();
    FolderTrail(const FolderTrail&) = delete;
    FolderTrail& operator=(const FolderTrail&) = delete;

    // Stands in the folder of `path`: the path itself when it ends with a
    // separator ("" for the current folder), otherwise its folder part, the
    // rest then put before every name. The folders held that lead there are
    // kept, the others closed.
    void Reach(const std::string& path);
    // The path given to Reach.
    const std::string& Path() const { return path_; }

    // As the path-based calls on Path() + name.
    bool MeasureReadableFile(const std::string& name, FileStamp* stamp) const;
    bool GetFolderId(const std::string& name, EntryId* id) const;
    bool IsLink(const std::string& name) const;
    bool OpenUnmeasured(InputFile& in, const std::string& name) const;
    // As ListFolderEntries on Path() + pattern.
    void ListEntries(const std::string& pattern, KindListing* folders, KindListing* files) const;

    // While a Lend lives, folder listings of the folder the trail stands in
    // are read through it: a walk lends its trail to the listing interface
    // it lists through, so that both reach each folder by the same open one.
    // The lend is per thread and unseen by the interface's callers: hge.h
    // says what it changes there, and a walk that lends lists only where its
    // trail stands (asserted where the listing reads the lent trail).
    class Lend {
    public:
        explicit Lend(const FolderTrail& trail);
        ~Lend();
        Lend(const Lend&) = delete;
        Lend& operator=(const Lend&) = delete;

    private:
        const FolderTrail* before_;
    };
    // The trail lent now, if any.
    static const FolderTrail* Lent();

    // While a Budget lives, the trails of all threads hold at most `folders`
    // folders between them: threads sized to the descriptors the process may
    // open (Fit in Descriptors.h) keep theirs, and the trails look up by path
    // past it.
    class Budget {
    public:
        explicit Budget(size_t folders);
        ~Budget();
        Budget(const Budget&) = delete;
        Budget& operator=(const Budget&) = delete;

    private:
        size_t before_;
    };

private:
    struct Level;  // a folder held open; each system's own
    int OpenHere();
    int OpenLevel(int dir, const char* name, bool here, bool* readable) const;
    void Hold(size_t end, int fd, bool readable);
    void Release() const;
    // After a call that failed: true when it failed for want of descriptors
    // and the trail gave back those it held, for a retry by path.
    bool GaveBackDescriptors() const;
    // A place under the Budget for one more folder held, and its return.
    static bool MayHoldOne();
    static void HeldOneLess();
    // The name in the folder stood in for the entry Path() + name.
    std::string InFolder(const std::string& name) const { return prefix_.empty() ? name : prefix_ + name; }

    std::string path_;
    std::string folder_;  // path_ up to its last separator
    std::string prefix_;  // and the rest
    // What is held is only a shortcut: given back when descriptors run out,
    // the answers unchanged.
    mutable std::vector<Level> levels_;  // from the walk's start down
    mutable int here_ = -1;              // the folder stood in, when held (POSIX)
    mutable size_t mostHeld_;            // halved each time descriptors ran out
};
