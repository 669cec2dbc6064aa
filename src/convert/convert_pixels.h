// The colour conversion: every Y/Cb/Cr sample triple of a frame to the
// blue, green and red bytes of its bitmap pixel.
//
// Everything here is pure: bytes in, bytes out, no files and no notices.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "convert/frame_format.h"

namespace frame2bmp {

struct BgrPixel {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;

    friend bool operator==(const BgrPixel&, const BgrPixel&) = default;
};

// Signed comparisons: below 0 gives 0, above 255 gives 255.
constexpr std::uint8_t ClampToByte(std::int32_t value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<std::uint8_t>(value);
}

// One Y/Cb/Cr triple to blue/green/red, in IEEE double with every product
// and sum rounded in a fixed order, then truncated toward zero and clamped.
//
// The build compiles everything with -ffp-contract=off: fusing
// `dCr * 0.7169` into the subtraction skips one rounding and changes green
// for 144 triples (Y=100, Cb=30, Cr=238 gives 55 instead of 54). The order of
// the operations in G' matters for the same reason. Evaluated at compile
// time, each operation is rounded to double just the same.
constexpr BgrPixel ConvertPixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    const double luma = y;
    const double dCb = static_cast<int>(cb) - 128;
    const double dCr = static_cast<int>(cr) - 128;

    const double red = luma + dCr * 1.4075;
    const double green = (luma - dCb * 0.3455) - dCr * 0.7169;
    const double blue = luma + dCb * 1.779;

    // The casts truncate toward zero; all three values lie well within int32.
    return BgrPixel{ClampToByte(static_cast<std::int32_t>(blue)), ClampToByte(static_cast<std::int32_t>(green)),
                    ClampToByte(static_cast<std::int32_t>(red))};
}

// Converts one row of FRAME_WIDTH pixels: the samples at column j of the Y,
// Cb and Cr rows give bytes 3j, 3j + 1 and 3j + 2 of `bgr` (blue, green,
// red). `bgr` must not overlap the samples.
using RowKernel = void (*)(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* bgr);

// One way of converting a frame, and whether this processor can run it.
// Each kernel's entry sits beside its code (convert_pixels_*.cpp): its row,
// and the frame walks of convert_pixels_walk.h with that row built into
// them. Every kernel gives exactly the bytes of ConvertPixel, in place and
// out of place.
struct PixelKernel {
    const char* name;    // as the tests and benchmarks show it: "AVX-512"
    const char* option;  // as FRAME2BMP_KERNEL names it: "avx512"
    const char* needs;   // what a processor must have to run it: "AVX-512 (BW and VBMI)"
    bool (*runsHere)();
    RowKernel convertRow;
    void (*convertFrame)(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                         std::span<std::uint8_t, FRAME_DATA_SIZE> pixels);
    void (*convertFrameInPlace)(std::span<std::uint8_t, FRAME_DATA_SIZE> frame);
};

// ConvertPixel on every sample of the row in turn: the readable reference
// the faster kernels are checked against, and the kernel wherever no faster
// one runs.
void ConvertRowReference(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* bgr);

// Every kernel this build has for its architecture, fastest first; the last
// is the reference, which runs everywhere. The tests and the benchmarks try
// each one; the program uses ChosenPixelKernel().
std::span<const PixelKernel* const> BuiltPixelKernels();

// The kernel the program uses: the one chosen by name below, or else the
// fastest this processor runs, asked of the processor once and kept.
const PixelKernel& ChosenPixelKernel();

// What choosing a kernel by name came to.
struct KernelChoice {
    enum Result {
        Chosen,   // ChosenPixelKernel() gives it from now on
        Unknown,  // no kernel has that name
        NotHere,  // a kernel this processor cannot run, or one built only
                  // for another architecture
    } result;
    std::string_view lacking;  // for NotHere: what the processor lacks, "AVX-512 (BW and VBMI)"
};

// Makes the kernel named `option` (reference, avx2, avx512 or neon) the
// one ChosenPixelKernel() gives, so that a bug report or a test can run any
// of them in the real program. To be called before any conversion and
// before any thread starts.
KernelChoice ChoosePixelKernel(std::string_view option);

// Fills every byte of `pixels` from the three planes (Y, then Cb, then Cr),
// one row at a time: the bitmap is bottom-up, so picture row i becomes
// bitmap row 143 - i.
void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels, const PixelKernel& kernel);

// The same with the kernel ChosenPixelKernel() gives.
void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels);

// The same bytes as ConvertPixels, written over the planes themselves, so
// that a conversion needs one frame's memory instead of two. Each run of the
// program touches every page it uses for the first time, and each first
// touch costs about as much as converting a tenth of the frame.
void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame, const PixelKernel& kernel);

// The same with the kernel ChosenPixelKernel() gives.
void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame);

}  // namespace frame2bmp
