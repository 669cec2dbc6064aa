// What a bitmap must hold, worked out apart from the program's own code:
// the tests' one home for the exact colour arithmetic and the header bytes.
#pragma once

#include <array>
#include <cstdint>

namespace frame2bmp::testing {

// Blue, green and red for one Y/Cb/Cr triple in exact integer arithmetic,
// in units of 1/10000, truncated toward zero and clamped. It differs from
// the program's IEEE double arithmetic only where the exact green is whole
// and the rounded products land just below it: Cb 30, Cr 238, Y 95 to 173.
std::array<std::uint8_t, 3> ExactBgr(int y, int cb, int cr);

// The 54 header bytes of every bitmap, written out by hand.
extern const std::array<std::uint8_t, 54> BITMAP_HEADER;

}  // namespace frame2bmp::testing
