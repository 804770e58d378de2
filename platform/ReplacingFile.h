// A file that replaces another only once it is whole, as a saved archive
// does: made beside its target, then renamed over it by the commit.
#pragma once

#include <functional>
#include <string>

#include "platform/FileWriter.h"

class ReplacingFile : public FileWriter {
public:
    ReplacingFile();
    ~ReplacingFile();  // discards a file not committed

    // Opens a new temporary file in the folder of target; Commit() puts it
    // in target's place. Until then an earlier file at target stays
    // untouched, and a run ended by any means leaves no temporary file where
    // the system allows (Linux: a file without a name until the commit;
    // Windows: one marked for deletion until then), else none on a signal. A
    // target that is a link is written through: the file it leads to is the
    // one replaced, and the link stays.
    bool CreateBeside(const std::string& target);
    // Brings the file to the disk, gives it the mode and owner of the file
    // it replaces (where the system allows), renames it over its target,
    // closes it and brings the rename to the disk; on any failure the
    // temporary file is removed and false is returned.
    bool Commit();

private:
    // Closes the file and forgets its temporary name, removing it first
    // when `remove`.
    void LetGo(bool remove);
    // Tries new names beside file until make takes one; it is then removed
    // on a signal until the commit or the discard.
    bool NameTemporary(const std::string& file, const std::function<Made(const std::string&)>& make);

    // What each system provides (posix/ReplacingFile.cpp,
    // windows/ReplacingFile.cpp).
    Made CreateExclusive(const std::string& path);  // a new file, never an existing one
    // The temporary file for `file`: unnamed where the system allows, else
    // named through NameTemporary.
    bool CreateTemporary(const std::string& file);
    // The commit's own part: the bytes to the disk, the mode and owner, the
    // name in the target's place.
    bool ReplaceTarget();
    // The file a target stands for: the target itself when nothing stands
    // there or it is a regular file we may write; through a link, the file
    // the link leads to, which then gets the new archive while the link
    // stays. False for a link that leads nowhere or loops, a folder, a
    // FIFO, a socket, a device, and a file we may not write.
    static bool FileToReplace(const std::string& target, std::string* file);
    static void Remove(const std::string& path);

    std::string tempPath_;    // its temporary name, when it has one
    std::string targetPath_;  // the file it replaces
};
