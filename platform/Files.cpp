// What input files do the same way on every system: measured as they open.
#include "platform/Files.h"

bool InputFile::Open(const std::string& path)
{
    FileStamp stamp;
    if (!OpenUnmeasured(path) || !StampNow(&stamp) || !stamp.regular) {
        Close();
        return false;
    }
    stamp_ = stamp;
    return true;
}
