// Entry names on POSIX: any name but the folder itself, its parent, or one
// holding a separator.
#include "platform/Names.h"

bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The Windows separator too: such a name would change meaning there.
    return name.find_first_of("/\\") == std::string::npos;
}
