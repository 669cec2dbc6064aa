// Writing on Windows, for the bitmap, whether into a new file, in place or
// to a device.
#pragma once

#include <windows.h>

#include "platform/files.h"

namespace frame2bmp {

// Writes every block, in order. False when the handle takes no more; the
// reason is GetLastError's.
bool WriteBlocks(HANDLE file, Blocks blocks);

}  // namespace frame2bmp
