// The vector row kernels, each for one instruction set and each giving
// exactly ConvertRowReference's bytes; convert_pixels.cpp lists them and
// chooses one at run time. A kernel is built only for the architecture
// whose instructions it uses.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#define FRAME2BMP_HAS_X86_KERNELS 1
#else
#define FRAME2BMP_HAS_X86_KERNELS 0
#endif

#if defined(__aarch64__)
#define FRAME2BMP_HAS_NEON_KERNEL 1
#else
#define FRAME2BMP_HAS_NEON_KERNEL 0
#endif

namespace frame2bmp {

#if FRAME2BMP_HAS_X86_KERNELS
// CPUs with AVX-512 BW and VBMI (Ice Lake, Zen 4 and later): 64 pixels a
// step.
bool CanConvertRowAvx512();
void ConvertRowAvx512(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                      std::uint8_t* bgr);

// CPUs with AVX2 (nearly every x86-64 CPU since 2013): 32 pixels a step.
bool CanConvertRowAvx2();
void ConvertRowAvx2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                    std::uint8_t* bgr);
#endif

#if FRAME2BMP_HAS_NEON_KERNEL
// Every arm64 CPU has NEON: 16 pixels a step.
void ConvertRowNeon(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                    std::uint8_t* bgr);
#endif

}  // namespace frame2bmp
