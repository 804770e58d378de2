// What a save's file does the same way on every system: a temporary file
// beside the target, renamed over it only when complete.
#include "platform/ReplacingFile.h"

#include "platform/Signals.h"
#include "platform/SystemHandles.h"

ReplacingFile::ReplacingFile() : FileWriter(Rules{}) {}

ReplacingFile::~ReplacingFile() { LetGo(true); }

void ReplacingFile::LetGo(bool remove)
{
    CloseFile();
    if (!tempPath_.empty()) {
        if (remove)
            Remove(tempPath_);
        tempPath_.clear();
        DontRemoveFileOnSignal();
    }
    targetPath_.clear();
}

bool ReplacingFile::CreateBeside(const std::string& target)
{
    // Anything but a file we may write is refused before anything is made,
    // an empty path too: it names nothing a rename could replace. The
    // temporary file lies beside the file that gets replaced, so that the
    // rename stays in one folder.
    LetGo(true);
    noRoom_ = false;
    std::string file;
    if (target.empty() || !FileToReplace(target, &file))
        return false;
    if (!CreateTemporary(file))
        return false;
    targetPath_ = file;
    Opened();
    return true;
}

bool ReplacingFile::NameTemporary(const std::string& file, const std::function<Made(const std::string&)>& make)
{
    SignalsHeld held;  // no signal between making the name and registering it
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryNameFor(file);
        switch (make(temp)) {
        case Made::Created:
            tempPath_ = temp;
            RemoveFileOnSignal(temp);
            return true;
        case Made::Exists:
            continue;
        case Made::Failed:
            return false;
        }
    }
    return false;
}

bool ReplacingFile::Commit()
{
    const bool ok = handle_ && !failed_ && Flush() && ReplaceTarget();
    // Once in place, the temporary name is the target's: nothing to remove.
    LetGo(!ok);
    failed_ = !ok;
    return ok;
}
