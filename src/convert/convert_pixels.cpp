#include "convert/convert_pixels.h"

#include <array>
#include <atomic>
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

// One plane row: FRAME_WIDTH samples. Over the frame, plane row j of plane
// p is slot p * 144 + j; bitmap row b is slots 3b to 3b + 2.
constexpr std::size_t PLANE_ROWS = 3 * FRAME_HEIGHT;

// The in-place walk. Converting picture row i writes bitmap row 143 - i over
// three slots that hold other rows' samples, so the rows are converted in an
// order chosen here, at compile time, that lets most slots be read before
// they are written over; those still needed then are first copied aside
// to spare rows. Greedily, the next row converted is the one whose bitmap row
// covers the fewest slots still to be read: 140 of the 432 slots are copied
// aside, at most 54 held at once, rather than all 432 moved into place
// first. SPARE_ROWS bounds the plan; the walk keeps only the spare
// rows it uses.
constexpr std::size_t SPARE_ROWS = 64;

struct InPlaceStep {
    std::uint16_t row = 0;                     // the picture row converted
    std::array<std::uint16_t, 3> from{};       // Y, Cb, Cr: a slot, or PLANE_ROWS + a spare row
    std::uint16_t saves = 0;                   // slots copied aside first:
    std::array<std::uint16_t, 3> saveSlot{};   //   this slot
    std::array<std::uint16_t, 3> saveSpare{};  //   to this spare row
};

struct InPlaceWalk {
    std::array<InPlaceStep, FRAME_HEIGHT> steps{};
    std::size_t sparesUsed = 0;  // the most spare rows held at once
    bool complete = false;       // every row converted, every sample read where it was
};

constexpr std::size_t FirstSlot(std::size_t row) {
    return 3 * (FRAME_HEIGHT - 1 - row);
}

constexpr InPlaceWalk PlanInPlaceWalk() {
    InPlaceWalk walk;
    std::array<bool, FRAME_HEIGHT> converted{};
    std::array<bool, PLANE_ROWS> read{};
    std::array<int, PLANE_ROWS> spareOf{};  // where a slot's samples wait, or -1
    std::array<bool, SPARE_ROWS> spareBusy{};
    for (int& spare : spareOf) spare = -1;
    std::size_t busy = 0;
    for (InPlaceStep& step : walk.steps) {
        std::size_t best = FRAME_HEIGHT;
        std::size_t bestCost = 4;
        for (std::size_t row = 0; row < FRAME_HEIGHT; ++row) {
            if (converted[row]) continue;
            std::size_t cost = 0;
            for (std::size_t k = 0; k < 3; ++k) if (!read[FirstSlot(row) + k]) ++cost;
            if (cost < bestCost) {
                best = row;
                bestCost = cost;
            }
        }
        step.row = static_cast<std::uint16_t>(best);
        converted[best] = true;
        for (std::size_t plane = 0; plane < 3; ++plane) {
            const std::size_t slot = plane * FRAME_HEIGHT + best;
            if (slot >= FirstSlot(best) && slot < FirstSlot(best) + 3) return walk;  // overlaps
            step.from[plane] = static_cast<std::uint16_t>(
                spareOf[slot] < 0 ? slot : PLANE_ROWS + static_cast<std::size_t>(spareOf[slot]));
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t slot = FirstSlot(best) + k;
            if (read[slot]) continue;
            std::size_t spare = 0;
            while (spare < SPARE_ROWS && spareBusy[spare]) ++spare;
            if (spare == SPARE_ROWS) return walk;  // incomplete
            spareBusy[spare] = true;
            spareOf[slot] = static_cast<int>(spare);
            step.saveSlot[step.saves] = static_cast<std::uint16_t>(slot);
            step.saveSpare[step.saves] = static_cast<std::uint16_t>(spare);
            ++step.saves;
            ++busy;
            read[slot] = true;  // its samples are safe aside
        }
        if (busy > walk.sparesUsed) walk.sparesUsed = busy;
        // This row's samples are read now; their spare rows are free again.
        for (std::size_t plane = 0; plane < 3; ++plane) {
            const std::size_t slot = plane * FRAME_HEIGHT + best;
            read[slot] = true;
            if (spareOf[slot] >= 0) {
                spareBusy[static_cast<std::size_t>(spareOf[slot])] = false;
                spareOf[slot] = -1;
                --busy;
            }
        }
    }
    walk.complete = true;
    return walk;
}
constexpr InPlaceWalk IN_PLACE_WALK = PlanInPlaceWalk();
static_assert(IN_PLACE_WALK.complete && IN_PLACE_WALK.sparesUsed <= SPARE_ROWS);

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

bool Always() {
    return true;
}

const PixelKernel KERNELS[] = {
#if FRAME2BMP_HAS_X86_KERNELS
    {"AVX-512", CanConvertRowAvx512, ConvertRowAvx512},
    {"AVX2", CanConvertRowAvx2, ConvertRowAvx2},
#endif
#if FRAME2BMP_HAS_NEON_KERNEL
    {"NEON", Always, ConvertRowNeon},
#endif
    {"reference", Always, ConvertRowReference},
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

// The walk planned above: each step copies aside the slots its bitmap row
// covers that are still to be read, then converts its row from wherever
// the row's samples are, so that no kernel writes over samples it reads.
void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame, const PixelKernel& kernel) {
    static_assert(ROW_BYTES == 3 * FRAME_WIDTH, "a bitmap row is as long as three plane rows");
    std::uint8_t spare[IN_PLACE_WALK.sparesUsed * FRAME_WIDTH];
    std::uint8_t* const slots = frame.data();
    const auto samples = [&](std::uint16_t from) -> const std::uint8_t* {
        return from < PLANE_ROWS ? slots + from * FRAME_WIDTH : spare + (from - PLANE_ROWS) * FRAME_WIDTH;
    };
    for (const InPlaceStep& step : IN_PLACE_WALK.steps) {
        for (std::size_t k = 0; k < step.saves; ++k) {
            std::memcpy(spare + step.saveSpare[k] * FRAME_WIDTH, slots + step.saveSlot[k] * FRAME_WIDTH,
                        FRAME_WIDTH);
        }
        kernel.convertRow(samples(step.from[0]), samples(step.from[1]), samples(step.from[2]),
                          slots + FirstSlot(step.row) * FRAME_WIDTH);
    }
}

void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame) {
    ConvertPixelsInPlace(frame, ChoosePixelKernel());
}

}  // namespace frame2bmp
