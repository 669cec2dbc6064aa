#include "convert/convert_pixels.h"

#include <atomic>
#include <bitset>
#include <cstring>

#include "convert/convert_pixels_avx2.h"

namespace frame2bmp {
namespace {

// One plane row: FRAME_WIDTH samples, the unit the in-place conversion moves.
constexpr std::size_t PLANE_ROWS = 3 * FRAME_HEIGHT;

// Which plane row ends up at plane-row slot `gathered` once each bitmap row
// holds the three plane rows it is made from: bitmap row 143 - i holds Y
// row i, then Cb row i, then Cr row i (plane p's row i is plane row
// p * 144 + i).
constexpr std::size_t PlanarRow(std::size_t gathered) {
    const std::size_t plane = gathered % 3;
    const std::size_t row = FRAME_HEIGHT - 1 - gathered / 3;
    return plane * FRAME_HEIGHT + row;
}

// Moves every plane row to its gathered place, following each cycle of the
// permutation with one row's worth of spare memory.
void GatherPlaneRows(std::uint8_t* frame) {
    std::bitset<PLANE_ROWS> placed;
    std::uint8_t spare[FRAME_WIDTH];
    for (std::size_t start = 0; start < PLANE_ROWS; ++start) {
        if (placed[start]) continue;
        std::memcpy(spare, frame + start * FRAME_WIDTH, FRAME_WIDTH);
        std::size_t to = start;
        for (;;) {
            placed[to] = true;
            const std::size_t from = PlanarRow(to);
            if (from == start) {
                std::memcpy(frame + to * FRAME_WIDTH, spare, FRAME_WIDTH);
                break;
            }
            std::memcpy(frame + to * FRAME_WIDTH, frame + from * FRAME_WIDTH, FRAME_WIDTH);
            to = from;
        }
    }
}

// Chosen on first use and kept. Without a function-local static, whose
// guard would bring the C++ runtime's exception support into every run.
std::atomic<RowKernel> chosen{nullptr};

RowKernel ChosenRowKernel() {
    RowKernel kernel = chosen.load(std::memory_order_relaxed);
    if (kernel == nullptr) {
        kernel = ChooseRowKernel();
        chosen.store(kernel, std::memory_order_relaxed);
    }
    return kernel;
}

}  // namespace

std::uint8_t ClampToByte(std::int32_t value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<std::uint8_t>(value);
}

// The build compiles this with -ffp-contract=off: fusing `dCr * 0.7169` into
// the subtraction skips one rounding and changes green for 144 triples (Y=100,
// Cb=30, Cr=238 gives 55 instead of 54). The order of the operations in G'
// matters for the same reason.
BgrPixel ConvertPixel(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    const double luma = y;
    const double dCb = static_cast<int>(cb) - 128;
    const double dCr = static_cast<int>(cr) - 128;

    const double red = luma + dCr * 1.4075;
    const double green = (luma - dCb * 0.3455) - dCr * 0.7169;
    const double blue = luma + dCb * 1.779;

    // The casts truncate toward zero; all three values lie well within int32.
    return BgrPixel{ClampToByte(static_cast<std::int32_t>(blue)),
                    ClampToByte(static_cast<std::int32_t>(green)),
                    ClampToByte(static_cast<std::int32_t>(red))};
}

void ConvertRowReference(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                         std::uint8_t* bgr) {
    for (std::size_t column = 0; column < FRAME_WIDTH; ++column) {
        const BgrPixel pixel = ConvertPixel(y[column], cb[column], cr[column]);
        bgr[3 * column] = pixel.blue;
        bgr[3 * column + 1] = pixel.green;
        bgr[3 * column + 2] = pixel.red;
    }
}

RowKernel ChooseRowKernel() {
#if FRAME2BMP_HAS_AVX2_KERNEL
    if (CanConvertRowAvx2()) return ConvertRowAvx2;
#endif
    return ConvertRowReference;
}

void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels, RowKernel kernel) {
    const std::uint8_t* yPlane = planes.data();
    const std::uint8_t* cbPlane = yPlane + PLANE_SIZE;
    const std::uint8_t* crPlane = cbPlane + PLANE_SIZE;
    for (std::size_t row = 0; row < FRAME_HEIGHT; ++row) {
        const std::size_t first = row * FRAME_WIDTH;
        // The bitmap is bottom-up: input row 0 is the last stored row.
        kernel(yPlane + first, cbPlane + first, crPlane + first,
               pixels.data() + (FRAME_HEIGHT - 1 - row) * ROW_BYTES);
    }
}

void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels) {
    ConvertPixels(planes, pixels, ChosenRowKernel());
}

// The bitmap row and the three plane rows it is made from are the same 528
// bytes once the rows are gathered; each is copied aside before its pixels
// are written over it.
void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame) {
    static_assert(ROW_BYTES == 3 * FRAME_WIDTH, "a bitmap row is as long as three plane rows");
    GatherPlaneRows(frame.data());
    const RowKernel kernel = ChosenRowKernel();
    std::uint8_t samples[ROW_BYTES];
    for (std::uint8_t* row = frame.data(); row != frame.data() + FRAME_DATA_SIZE; row += ROW_BYTES) {
        std::memcpy(samples, row, ROW_BYTES);
        kernel(samples, samples + FRAME_WIDTH, samples + 2 * FRAME_WIDTH, row);
    }
}

}  // namespace frame2bmp
