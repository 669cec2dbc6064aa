// Writing on POSIX systems, for the bitmap and for standard error alike.
#pragma once

#include "platform/files.h"

namespace frame2bmp {

// Writes every block, in order, with as few system calls as the kernel
// allows (the bitmap's header and pixels go out together), resuming after a
// signal or a short write. False when the descriptor takes no more.
bool WriteAll(int fd, Blocks blocks);

}  // namespace frame2bmp
