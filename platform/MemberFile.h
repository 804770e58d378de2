// An extracted member's file: made out of sight in its folder, and put in
// its place only once it is whole, or discarded.
#pragma once

#include <functional>
#include <string>

#include "platform/FileWriter.h"
#include "platform/Folders.h"

class MemberFile : public FileWriter {
public:
    MemberFile();
    ~MemberFile();  // discards a member not put in its place

    // Makes the file of the member `name` in folder, where no one sees it
    // until Place(): without a name where the system allows (Linux), else
    // under a temporary name beside that a signal removes (slot: the calling
    // thread's, see Signals.h); on Windows marked for deletion until then.
    // Whatever stands at name stays as it is meanwhile, so a run ended in
    // any way leaves there the old file or the whole new one. False when the
    // file cannot be made, or a signal that ends the run has come.
    bool Create(const OpenFolder& folder, const std::string& name, unsigned slot = 0);
    // Writes out what is buffered and puts the member in name's place. A
    // link, a FIFO, a device or a file with other names there is replaced,
    // never written through, and keeps its bytes; a regular file there is
    // replaced and its permission bits kept. When `reading` is open on the
    // file replaced, it goes on reading the bytes it had. Refused (the
    // member discarded) for a folder there, or a regular file with one name
    // for which `keep` answers true. The file is closed in any case.
    enum class Placed { Done, Refused, Failed };
    Placed Place(InputFile* reading = nullptr, const std::function<bool(const FileId&)>& keep = nullptr);
    // Closes the file and removes the member, giving back its room.
    void Discard();
    // The identity of the member's file on its volume; false when it cannot
    // be had.
    bool GetId(FileId* id) const;

private:
    // Runs make(temp) inside the window a signal waits for (SlotFileWindow);
    // Failed, making nothing, once a signal came.
    Made MakeInSignalWindow(const std::string& temp, const std::function<Made(const std::string& temp)>& make);
    // Tries temporary names beside the member until make takes one. Each
    // is put in the member's signal slot before make: in this order no file
    // made is left behind by a signal.
    bool NameTemporary(const std::function<Made(const std::string& temp)>& make);
    // Removes the member's temporary name, if it has one, and gives back its
    // room; its file goes with its handle.
    void Drop();
    // Forgets the member once its file is closed or placed.
    void Forget();

    // What each system provides (posix/MemberFile.cpp, windows/MemberFile.cpp).
    bool MakeTemporary();
    Placed PutInPlace(InputFile* reading, const std::function<bool(const FileId&)>& keep);
    // Removes a temporary name the member has; the file goes with its handle.
    void RemoveTemporaryName();
    // Puts the unnamed file fd over the member's taken place (POSIX).
    bool ReplaceByUnnamed(int fd);

    const OpenFolder* folder_ = nullptr;  // set while a member is being made
    std::string name_;
    std::string temp_;  // its temporary name, when it has one
    unsigned slot_ = 0;
};

// Whether making a member's file holds its folder locked in the system all
// the while: so it does where the file gets its name as it is made (Windows,
// or a file system refusing unnamed files), and members of one folder made
// side by side then wait on each other. An unnamed file takes the lock only
// for the moment it is linked.
bool MakingMembersLocksTheirFolder();
