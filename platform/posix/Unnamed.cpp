// Files made without a name (O_TMPFILE), and the ways to link one into its
// folder once it is whole.
#include "Unnamed.h"
#include "platform/Seams.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set once the link through /proc worked where the descriptor's own was
// refused: the folder is there, so the refusal is the system's, and later
// links go through /proc at once.
std::atomic<bool> descriptorLinkRefused{false};

// Whether an unnamed file can be given a name here at all, as the system
// answered once: 0 not asked yet, 1 yes, -1 no.
std::atomic<int> unnamedNamed{0};

}  // namespace

// Links an unnamed file into its folder. By its descriptor first: allowed to
// the one who opened it from Linux 6.10 on (before, only with
// CAP_DAC_READ_SEARCH), and a lookup of /proc/self/fd/N cheaper. Through
// /proc where that is refused, which needs no privilege but /proc.
bool LinkUnnamed(int fd, int folder, const std::string& name)
{
    bool triedDescriptor = false;
#ifdef AT_EMPTY_PATH
    if (!seams::refuseDescriptorLink && !descriptorLinkRefused.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT)
            return false;
        triedDescriptor = true;
    }
#endif
    if (seams::refuseProcLink) {
        errno = ENOENT;
        return false;
    }
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const bool linked = linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    // A name found taken tells that this way links as well as a link made.
    if (triedDescriptor && (linked || errno == EEXIST))
        descriptorLinkRefused.store(true, std::memory_order_relaxed);
    return linked;
}

// A link to "." is asked for: a name every folder holds, so a way that is
// allowed answers EEXIST and makes nothing, and a way refused answers as for
// any name. Only a refusal is kept for the run (the answer to any other
// failure may lie with the folder); where a test takes ways away, nothing is.
bool UnnamedCanBeNamed(int fd, int folder)
{
    const bool seamed = seams::refuseDescriptorLink || seams::refuseProcLink;
    const int known = seamed ? 0 : unnamedNamed.load(std::memory_order_relaxed);
    if (known != 0)
        return known > 0;
    const bool can = !LinkUnnamed(fd, folder, ".") && errno == EEXIST;
    const bool refused = !can && (errno == ENOENT || errno == EPERM);
    if (!seamed && (can || refused))
        unnamedNamed.store(can ? 1 : -1, std::memory_order_relaxed);
    return can;
}

bool UnnamedNeverNamed()
{
    return unnamedNamed.load(std::memory_order_relaxed) < 0 ||
           (seams::refuseDescriptorLink && seams::refuseProcLink);
}
