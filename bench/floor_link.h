/* How the floors link a file made without a name (O_TMPFILE) to its name,
 * as frame2bmp does: by its descriptor alone where the kernel allows it
 * (Linux 6.10 and later), else through /proc/self/fd. 0, or -1. */
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static inline int LinkUnnamed(int fd, const char* output) {
    if (linkat(fd, "", AT_FDCWD, output, AT_EMPTY_PATH) == 0) return 0;
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, AT_FDCWD, output, AT_SYMLINK_FOLLOW);
}
