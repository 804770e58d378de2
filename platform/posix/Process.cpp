// Standard streams over POSIX descriptors 0, 1 and 2.
#include "platform/Process.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void OpenNullForClosedStandardStreams()
{
    // open() hands out the lowest free number: a closed 1 would otherwise go
    // to the first file opened, and printf would write into it.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null < 0)
            continue;  // without a null device the slot stays empty; nothing better to do
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}
