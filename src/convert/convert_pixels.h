// The colour conversion: every Y/Cb/Cr sample triple of a frame to the
// blue, green and red bytes of its bitmap pixel.
//
// Everything here is pure: bytes in, bytes out, no files and no notices.
#pragma once

#include <cstdint>
#include <span>

#include "convert/frame_format.h"

namespace frame2bmp {

struct BgrPixel {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;

    friend bool operator==(const BgrPixel&, const BgrPixel&) = default;
};

// Signed comparisons: below 0 gives 0, above 255 gives 255.
std::uint8_t ClampToByte(std::int32_t value);

// One Y/Cb/Cr triple to blue/green/red, in IEEE double with every product
// and sum rounded in a fixed order, then truncated toward zero and clamped.
BgrPixel ConvertPixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr);

// Converts one row of FRAME_WIDTH pixels: the samples at column j of the Y,
// Cb and Cr rows give bytes 3j, 3j + 1 and 3j + 2 of `bgr` (blue, green,
// red). `bgr` must not overlap the samples. Every kernel gives exactly the
// bytes of ConvertRowReference.
using RowKernel = void (*)(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                           std::uint8_t* bgr);

// ConvertPixel on every sample of the row in turn: the readable reference
// the faster kernels are checked against, and the kernel wherever no faster
// one runs.
void ConvertRowReference(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                         std::uint8_t* bgr);

// The fastest kernel this CPU runs.
RowKernel ChooseRowKernel();

// Fills every byte of `pixels` from the three planes (Y, then Cb, then Cr),
// one row at a time: the bitmap is bottom-up, so picture row i becomes
// bitmap row 143 - i.
void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels, RowKernel kernel);

// The same with the fastest kernel, chosen once.
void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels);

// The same bytes as ConvertPixels, written over the planes themselves, so
// that a conversion needs one frame's memory instead of two. Each run of the
// program touches every page it uses for the first time, and each first
// touch costs about as much as converting a tenth of the frame.
void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame);

}  // namespace frame2bmp
