#include "convert/convert_pixels.h"

#include <atomic>

#include "convert/convert_pixels_simd.h"

namespace frame2bmp {
namespace {

// Fastest first: the first that runs here is the one used.
constinit const PixelKernel* const KERNELS[] = {
#if FRAME2BMP_HAS_X86_KERNELS
    &AVX512_KERNEL,
    &AVX2_KERNEL,
#endif
#if FRAME2BMP_HAS_NEON_KERNEL
    &NEON_KERNEL,
#endif
    &REFERENCE_KERNEL,
};

// The kernels of the other architectures, by name and by what they need,
// so that asking for one is told apart from a name nobody knows.
struct ForeignKernel {
    std::string_view option;
    std::string_view needs;
};

constexpr ForeignKernel FOREIGN_KERNELS[] = {
#if !FRAME2BMP_HAS_X86_KERNELS
    {"avx512", "AVX-512 (BW and VBMI)"},
    {"avx2", "AVX2"},
#endif
#if !FRAME2BMP_HAS_NEON_KERNEL
    {"neon", "NEON"},
#endif
    {"", ""},  // none on an architecture that has them all
};

// Chosen on first use, or by name, and kept; not a function-local static,
// whose guard links exception support (docs/internals.md, "Rules of the code").
std::atomic<const PixelKernel*> chosen{nullptr};

}  // namespace

std::span<const PixelKernel* const> BuiltPixelKernels() {
    return KERNELS;
}

const PixelKernel& ChosenPixelKernel() {
    const PixelKernel* kernel = chosen.load(std::memory_order_relaxed);
    if (kernel == nullptr) {
        const PixelKernel* const* each = KERNELS;
        while (!(*each)->runsHere()) ++each;  // the last, the reference, always runs
        kernel = *each;
        chosen.store(kernel, std::memory_order_relaxed);
    }
    return *kernel;
}

KernelChoice ChoosePixelKernel(std::string_view option) {
    for (const PixelKernel* kernel : KERNELS) {
        if (option != kernel->option) continue;
        if (!kernel->runsHere()) return {KernelChoice::NotHere, kernel->needs};
        chosen.store(kernel, std::memory_order_relaxed);
        return {KernelChoice::Chosen, {}};
    }
    for (const ForeignKernel& kernel : FOREIGN_KERNELS) {
        if (!option.empty() && option == kernel.option) return {KernelChoice::NotHere, kernel.needs};
    }
    return {KernelChoice::Unknown, {}};
}

void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels, const PixelKernel& kernel) {
    kernel.convertFrame(planes, pixels);
}

void ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                   std::span<std::uint8_t, FRAME_DATA_SIZE> pixels) {
    ChosenPixelKernel().convertFrame(planes, pixels);
}

void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame, const PixelKernel& kernel) {
    kernel.convertFrameInPlace(frame);
}

void ConvertPixelsInPlace(std::span<std::uint8_t, FRAME_DATA_SIZE> frame) {
    ChosenPixelKernel().convertFrameInPlace(frame);
}

}  // namespace frame2bmp
