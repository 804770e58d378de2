// Cores counted from the process's affinity mask. The console's control
// events come in a thread of the system's own: workers need do nothing.
#include "platform/Workers.h"

#include <cstdlib>
#include <windows.h>

unsigned CoresAllowed()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 0;
    unsigned cores = 0;
    for (; process != 0; process &= process - 1)
        ++cores;
    return cores;
}

void LeaveEndingSignalsToMainThread() {}
