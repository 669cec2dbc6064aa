// Memory the program is about to fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace frame2bmp {

// Maps every page of `memory` at once, ready to be written: one system call
// instead of a page fault for each page on its first touch, which in a short
// process is dear (docs/internals.md, "Rules of the code"). Only a hint:
// where the system cannot, the pages are mapped as they are first touched,
// as ever.
void MapAhead(std::span<std::uint8_t> memory);

// Maps the `bytes` of this thread's stack below the caller's frame, which
// the calls it is about to make will use, in the same way.
void MapStackAhead(std::size_t bytes);

}  // namespace frame2bmp
