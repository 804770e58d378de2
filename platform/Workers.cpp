// The worker count's rule, the same on every system.
#include "platform/Workers.h"

#include <cstdlib>

unsigned WorkerCountFrom(const char* setting, unsigned cores)
{
    unsigned count = cores > 0 ? cores : 1;
    if (setting && *setting) {
        char* end = nullptr;
        const unsigned long asked = strtoul(setting, &end, 10);
        // Anything but a plain positive number is ignored.
        if (*end == '\0' && asked > 0 && setting[0] != '-' && setting[0] != '+')
            count = asked < kMaxWorkers ? static_cast<unsigned>(asked) : kMaxWorkers;
    }
    return count < kMaxWorkers ? count : kMaxWorkers;
}
