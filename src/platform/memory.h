// Memory the program is about to fill.
#pragma once

#include <cstdint>
#include <span>

namespace frame2bmp {

// Maps every page of `memory` at once, ready to be written: one system call
// instead of a page fault for each page on its first touch, which in a short
// process is dear (README: Speed). Only a hint: where the system cannot, the
// pages are mapped as they are first touched, as ever.
void MapAhead(std::span<std::uint8_t> memory);

}  // namespace frame2bmp
