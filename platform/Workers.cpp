// The worker count's rule, the same on every system.
#include "platform/Workers.h"

#include <cstdio>
#include <cstdlib>

#include "util/Printable.h"

unsigned WorkerCountFrom(const char* setting, unsigned cores, bool* usable)
{
    unsigned count = cores > 0 ? cores : 1;
    *usable = true;
    if (setting && *setting) {
        // Digits alone, however many: a larger number is the cap.
        unsigned long asked = 0;
        const char* c = setting;
        for (; *c >= '0' && *c <= '9'; ++c)
            asked = asked < kMaxWorkers ? asked * 10 + static_cast<unsigned>(*c - '0') : asked;
        if (*c != '\0')
            *usable = false;
        else if (asked > 0)
            count = asked < kMaxWorkers ? static_cast<unsigned>(asked) : kMaxWorkers;
    }
    return count < kMaxWorkers ? count : kMaxWorkers;
}

unsigned WorkerCount()
{
    const char* setting = getenv("REZ_WORKERS");
    bool usable = true;
    const unsigned count = WorkerCountFrom(setting, CoresAllowed(), &usable);
    // Told once: a session's every write asks again.
    static bool told = false;
    if (!usable && !told) {
        told = true;
        fprintf(stderr, "Warning: REZ_WORKERS=\"%s\" is not a number of threads; using %u.\n",
                Printable(setting).c_str(), count);
    }
    return count;
}
