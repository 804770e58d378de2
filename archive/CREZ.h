// The archive held in memory: a tree of directories and files with their
// places and sizes in a REZ file, and where each file's contents lie.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "NameIndex.h"
#include "TreeArena.h"
#include "platform/Files.h"

class MemberPath;
class OpenFolder;
struct ExportFolder;
struct PatchSources;

// Where a file's contents are. No node holds the bytes of a file it was
// loaded from: it records where they lie, and a write copies them from there
// when their turn comes, so memory does not grow with the data.
struct FileContents {
    enum class From : uint8_t {
        None,     // view-only mode: no contents
        Memory,   // bytes held by the node, for trees built by a program
        Archive,  // a run of the archive the tree was read from, at `at`
        Disk,     // the file a folder import measured, as `stamp` records
        Patch,    // a file of a patch, as `stamp` records, numbered `at` in its sources
    };
    From from = From::None;
    std::shared_ptr<const uint8_t> bytes;  // Memory: `length` bytes
    uint64_t at = 0;                       // Archive: where the bytes start; Patch: the file's number
    FileStamp stamp;                       // Disk: size, time and number when measured

    static FileContents InMemory(std::shared_ptr<const uint8_t> bytes)
    {
        FileContents contents;
        contents.from = From::Memory;
        contents.bytes = std::move(bytes);
        return contents;
    }
    bool Held() const { return from != From::None; }
};

class CREZFile {
public:
    CREZFile(unsigned offset, unsigned length, unsigned extra,
             std::string_view extension, std::string_view name);

    // What a listing and the duplicate tests read comes first, in two cache
    // lines.
    uint32_t offset;
    uint32_t length;
    uint32_t extra;
    std::string name;
    std::string extension;
    FileContents data;  // where the `length` bytes lie; none in view-only mode

    // The name on disk: name, then "." and the extension when there is one.
    std::string FullName() const;
};

// A directory and everything below it. A directory made by its constructor
// is the root of a tree and holds the memory of every node below it; the
// nodes are made by AddFile and AddDir and stay where they are until the
// root goes.
class CREZDir {
    std::unique_ptr<TreeArena> ownArena_;  // first: released after the nodes in it

public:
    CREZDir(unsigned offset, unsigned length, unsigned extra, std::string_view name);
    CREZDir(const CREZDir&) = delete;
    CREZDir& operator=(const CREZDir&) = delete;

    // Appends a new node and returns it; returns null (with a message) when
    // the directory already holds an entry of that kind with the same name.
    CREZFile* AddFile(unsigned offset, unsigned length, unsigned extra,
                      std::string_view extension, std::string_view name);
    CREZDir* AddDir(unsigned offset, unsigned length, unsigned extra, std::string_view name);

    // Prints this directory and everything below it, indented by depth.
    void List(int depth) const;
    // The number of directories and files below this one.
    uint32_t GetNodesCount() const;

    size_t DirCount() const { return dirs.size(); }
    size_t FileCount() const { return files.size(); }
    CREZDir* GetDir(size_t i) const { return i < dirs.size() ? dirs[i] : nullptr; }
    CREZFile* GetFile(size_t i) const { return i < files.size() ? files[i] : nullptr; }

    uint32_t offset;
    uint32_t length;
    uint32_t extra;
    std::string name;
    NodeList<CREZDir> dirs;    // in the order added
    NodeList<CREZFile> files;  // in the order added

private:
    friend class NodeList<CREZDir>;
    CREZDir(TreeArena& arena, unsigned offset, unsigned length, unsigned extra, std::string_view name);

    TreeArena& arena_;  // the root's
    // Indexes by name so that the duplicate tests cost the same in a folder
    // of fifty thousand files as in one of five. Directories of a few
    // entries are scanned; their index is made when they reach eight.
    NameIndex dirIndex_;
    NameIndex fileIndex_;
};

class CREZ {
public:
    CREZ() = default;
    ~CREZ() { Free(); }
    CREZ(const CREZ&) = delete;
    CREZ& operator=(const CREZ&) = delete;

    // Drops the whole tree and returns to the empty state.
    void Free();

    // REZ files (CREZ_ReadREZ.cpp, CREZ_WriteREZ.cpp).
    bool LoadREZ(std::string path, bool data);
    bool SaveREZ(std::string path);

    // Whether the last REZ file loaded was read only in part: a block cut
    // short, or a directory or a file passed over, each told as it was met.
    // A tree written from it would silently lack what was left out.
    bool LoadPassedOver() const { return loadPassedOver_; }

    // Lays the folder tree at path over the tree held with contents
    // (CREZ_Patch.cpp): a file matching a member, as the game's platform
    // compares names, replaces its contents; any other file or folder is
    // added. Tells what it did, or why it refused; false leaves the tree
    // as it was only when the import itself failed, so patch a tree that
    // may be dropped.
    bool PatchWith(const std::string& path);
    // Takes the whole state of other, which is left empty.
    void TakeOver(CREZ& other);

    // Folder trees on disk (CREZ_ImportFolder.cpp, CREZ_ExportFolder.cpp).
    bool LoadDirectory(std::string path, bool data);
    // The same for a packing that writes the package at packageBeingWritten:
    // that file, when it is there and lies in the folder, is passed over
    // with a message instead of being packed into itself.
    bool LoadDirectory(std::string path, bool data, const std::string& packageBeingWritten);
    // False also when the export ran through but a member was not written.
    bool SaveDirectory(std::string path);

    // Holds the members of whole's tree that path names, with the folders
    // above them, their contents lying where whole's do, so that a save
    // writes them out as whole's would be; whole keeps its tree. False,
    // holding what it held, when the path names nothing
    // (CREZ_ChooseMembers.cpp).
    bool HoldNamed(const CREZ& whole, const MemberPath& path);

    // Copies file contents from where they lie (CREZ_Copier.h).
    struct Copier;
    // Where a save puts everything (CREZ_WriteREZ.cpp).
    struct SaveLayout;

    std::unique_ptr<CREZDir> root;
    bool dataLoaded = false;
    uint32_t nodesTotal = 0;
    uint32_t nodesDone = 0;
    int32_t dotsPrinted = 0;

private:
    // Where the held tree's contents come from: the archive it was read
    // from, kept open while the tree is held, or the folder it was imported
    // from (files are found below it by their folders' names).
    std::shared_ptr<InputFile> archive_;
    std::string archivePath_;
    std::string folder_;
    // Where the files a patch laid over the tree lie.
    std::shared_ptr<PatchSources> patch_;
    bool loadPassedOver_ = false;

    // Puts a tree read whole in place of the held one. Its contents' source
    // (an archive, or a folder) is kept only when they were loaded; nothing
    // here can fail, so a load that fails before it keeps the tree held.
    void Install(std::unique_ptr<CREZDir> newRoot, bool data, std::shared_ptr<InputFile> archive,
                 std::string folder);

    // After a save from an archive, which let go of it: every file's
    // contents are read from the archive just written, where the tree now
    // places them.
    void ReadFromSavedArchive(const std::string& path);

    // The recursive steps. Each takes the state of its own operation (the
    // open archive, the folders on the descent path, ...), declared in the
    // source file of that operation.
    struct ReadState;
    struct WriteState;
    struct ImportState;
    struct ExportState;
    struct ExportBacklog;
    void LoadREZ_LoadDirectory(CREZDir* dir, ReadState& in);
    bool SaveREZ_Write(const std::string& path, const SaveLayout& layout);
    void SaveREZ_WriteDirectory(const CREZDir& dir, size_t number, WriteState& out);
    bool LoadDirectory_ListFolder(const std::string& basePath, const std::string& folderName,
                                  CREZDir* dir, ImportState& state);
    // Makes dir's folders and hands its members to the workers; serial:
    // members are written here, in order, before the folders beside them.
    void SaveDirectory_ListFolder(CREZDir* dir, const std::shared_ptr<ExportFolder>& folder, bool serial,
                                  ExportState& state);
    // Prints what has come back, in order, until no more is left untold
    // than `left` allows.
    void SaveDirectory_Report(ExportState& state, const ExportBacklog& left);

    // The progress bar shared by both writes (CREZ_Progress.cpp).
    void ProgressStart();
    bool ProgressDue() const;  // the next advance would print a dot
    void ProgressAdvance();
    void ProgressEnd();
};
