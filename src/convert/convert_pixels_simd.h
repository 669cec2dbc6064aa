// The kernels' entries, one in each kernel's file beside its code, and
// what those files share: which kernels an architecture builds, and how a
// kernel asks whether this processor runs it. convert_pixels.cpp lists the
// entries and chooses one at run time.
#pragma once

#include "convert/convert_pixels.h"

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

#if FRAME2BMP_HAS_X86_KERNELS
// glibc has asked the processor already, as every process starts, and
// whether the system saves the wider registers; libgcc's
// __builtin_cpu_supports would ask again, in a constructor of its own that
// every run pays for (each CPUID is slow in a virtual machine). glibc's
// header is written in C: GCC reads its _Bool in C++ too, clang does not,
// and uses libgcc's check instead.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define FRAME2BMP_CPU_HAS(glibc_name, gcc_name) CPU_FEATURE_ACTIVE(glibc_name)
#else
#define FRAME2BMP_CPU_HAS(glibc_name, gcc_name) __builtin_cpu_supports(gcc_name)
#endif
#endif

namespace frame2bmp {

#if FRAME2BMP_HAS_X86_KERNELS
// Processors with AVX-512 BW and VBMI (Ice Lake, Zen 4 and later): 64
// pixels a step.
extern const PixelKernel AVX512_KERNEL;

// Processors with AVX2 (nearly every x86-64 processor since 2013): 32 pixels
// a step.
extern const PixelKernel AVX2_KERNEL;
#endif

#if FRAME2BMP_HAS_NEON_KERNEL
// Every arm64 processor has NEON: 16 pixels a step.
extern const PixelKernel NEON_KERNEL;
#endif

// ConvertRowReference, which runs everywhere.
extern const PixelKernel REFERENCE_KERNEL;

}  // namespace frame2bmp
