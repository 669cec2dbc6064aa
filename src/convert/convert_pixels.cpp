#include "convert/convert_pixels.h"

#include <atomic>
#include <bitset>
#include <cstring>

#include "convert/convert_pixels_simd.h"

#if FRAME2BMP_HAS_X86_KERNELS
// glibc's header is written in C: GCC reads its _Bool in C++ too, clang
// does not, and uses libgcc's check instead.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define FRAME2BMP_GLIBC_CPU_FEATURES 1
#include <sys/platform/x86.h>
#endif
#endif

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

#if FRAME2BMP_HAS_X86_KERNELS
// glibc has asked the CPU already, as every process starts, and whether the
// system saves the wider registers; libgcc's __builtin_cpu_supports would
// ask again, in a constructor of its own that every run pays for (each
// CPUID is slow in a virtual machine).
#ifdef FRAME2BMP_GLIBC_CPU_FEATURES
#define FRAME2BMP_CPU_HAS(glibc_name, gcc_name) CPU_FEATURE_ACTIVE(glibc_name)
#else
#define FRAME2BMP_CPU_HAS(glibc_name, gcc_name) __builtin_cpu_supports(gcc_name)
#endif
}  // namespace

bool CanConvertRowAvx512() {
    return FRAME2BMP_CPU_HAS(AVX512BW, "avx512bw") && FRAME2BMP_CPU_HAS(AVX512_VBMI, "avx512vbmi");
}

bool CanConvertRowAvx2() {
    return FRAME2BMP_CPU_HAS(AVX2, "avx2");
}

namespace {
#endif

// A row kernel that needs its samples apart from the pixels it writes,
// run on a row that holds its own: the samples are copied aside first.
template <RowKernel convertRow>
void ConvertRowAside(std::uint8_t* row) {
    std::uint8_t samples[ROW_BYTES];
    std::memcpy(samples, row, ROW_BYTES);
    convertRow(samples, samples + FRAME_WIDTH, samples + 2 * FRAME_WIDTH, row);
}

bool Always() {
    return true;
}

const PixelKernel KERNELS[] = {
#if FRAME2BMP_HAS_X86_KERNELS
    {"AVX-512", CanConvertRowAvx512, ConvertRowAvx512, ConvertRowInPlaceAvx512},
    {"AVX2", CanConvertRowAvx2, ConvertRowAvx2, ConvertRowAside<ConvertRowAvx2>},
#endif
#if FRAME2BMP_HAS_NEON_KERNEL
    {"NEON", Always, ConvertRowNeon, ConvertRowAside<ConvertRowNeon>},
#endif
    {"reference", Always, ConvertRowReference, ConvertRowAside<ConvertRowReference>},
};

// Chosen on first use and kept. Without a function-local static, whose
// guard would bring the C++ runtime's exception support into every run.
std::atomic<const PixelKernel*> chosen{nullptr};

}  // namespace

void ConvertRowReference(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                         std::uint8_t* bgr) {
    for (std::size_t column = 0; column < FRAME_WIDTH; ++column) {
        const BgrPixel pixel = ConvertPixel(y[column], cb[column], cr[column]);
        bgr[3 * column] = pixel.blue;
        bgr[3 * column + 1] = pixel.green;
        bgr[3 * column + 2] = pixel.red;
    }
}

std::span<const PixelKernel> BuiltPixelKernels() {
    return KERNELS;
}

const PixelKernel& ChoosePixelKernel() {
    const PixelKernel* kernel = chosen.load(std::memory_order_relaxed);
    if (kernel == nullptr) {
        kernel = &KERNELS[0];
        while (!kernel->runsHere()) ++kernel;  // the last, the reference, always runs
        chosen.store(kernel, std::memory_order_relaxed);
    }
    return *kernel;
}

void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels, const PixelKernel& kernel) {
    const std::uint8_t* yPlane = planes.data();
    const std::uint8_t* cbPlane = yPlane + PLANE_SIZE;
    const std::uint8_t* crPlane = cbPlane + PLANE_SIZE;
    for (std::size_t row = 0; row < FRAME_HEIGHT; ++row) {
        const std::size_t first = row * FRAME_WIDTH;
        // The bitmap is bottom-up: input row 0 is the last stored row.
        kernel.convertRow(yPlane + first, cbPlane + first, crPlane + first,
                          pixels.data() + (FRAME_HEIGHT - 1 - row) * ROW_BYTES);
    }
}

void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels) {
    ConvertPixels(planes, pixels, ChoosePixelKernel());
}

// The bitmap row and the three plane rows it is made from are the same 528
// bytes once the rows are gathered.
void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame, const PixelKernel& kernel) {
    static_assert(ROW_BYTES == 3 * FRAME_WIDTH, "a bitmap row is as long as three plane rows");
    GatherPlaneRows(frame.data());
    for (std::uint8_t* row = frame.data(); row != frame.data() + FRAME_DATA_SIZE; row += ROW_BYTES) {
        kernel.convertRowInPlace(row);
    }
}

void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame) {
    ConvertPixelsInPlace(frame, ChoosePixelKernel());
}

}  // namespace frame2bmp
