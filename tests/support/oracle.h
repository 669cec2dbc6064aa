// What a bitmap must hold, worked out apart from the program's own code:
// the tests' one home for the exact colour arithmetic and the header bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace frame2bmp::testing {

// A frame's geometry, written out apart from the program's: each plane
// WIDTH x HEIGHT samples.
inline constexpr int WIDTH = 176;
inline constexpr int HEIGHT = 144;
inline constexpr int PLANE = WIDTH * HEIGHT;

// Blue, green and red for one Y/Cb/Cr triple in exact integer arithmetic,
// in units of 1/10000, truncated toward zero and clamped. It differs from
// the program's IEEE double arithmetic only where the exact green is whole
// and the rounded products land just below it: Cb 30, Cr 238, Y 95 to 173.
std::array<std::uint8_t, 3> ExactBgr(int y, int cb, int cr);

// What the program's double arithmetic gives: ExactBgr, and one lower in
// green where the rounded products land below a whole exact value.
std::array<std::uint8_t, 3> ProgramBgr(int y, int cb, int cr);

// The whole bitmap file for the three planes (Y, Cb, Cr, each 176 x 144, top
// row first): the tests' own walk over the frame, bottom-up, blue, green,
// red, apart from the program's.
std::vector<std::uint8_t> BitmapOf(const std::uint8_t* planes);

// The 54 header bytes of every bitmap, written out by hand.
extern const std::array<std::uint8_t, 54> BITMAP_HEADER;

}  // namespace frame2bmp::testing
