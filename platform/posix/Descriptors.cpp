// Free descriptors under RLIMIT_NOFILE: the numbers below the limit that no
// open descriptor takes, as a new one must take such a number.
#include "platform/Descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>

size_t DescriptorsFree()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > 4 * kDescriptorsPlenty)
        return kDescriptorsPlenty;
    // One call per number: a few thousand at most, once per write; above
    // that, the descriptors open would have to be thousands to matter.
    size_t free = 0;
    for (int fd = 0; fd < static_cast<int>(limit.rlim_cur); ++fd)
        if (fcntl(fd, F_GETFD) == -1)
            ++free;
    return free < kDescriptorsPlenty ? free : kDescriptorsPlenty;
}
