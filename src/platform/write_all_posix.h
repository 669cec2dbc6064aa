// Writing on POSIX systems, for the bitmap and for standard error alike.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace frame2bmp {

// Writes every block, in order, with as few system calls as the kernel
// allows (the bitmap's header and pixels go out together), resuming after a
// signal or a short write. False when the descriptor takes no more.
bool WriteAll(int fd, Blocks blocks);

// Writes a text whole, as WriteAll does.
inline bool WriteText(int fd, std::string_view text) {
    return WriteAll(fd, {{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}});
}

}  // namespace frame2bmp
