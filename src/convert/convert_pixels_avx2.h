// A row kernel for x86-64 CPUs with AVX2 (nearly all since 2013), chosen at
// run time: the program itself still runs on any x86-64 CPU. On other
// architectures it is not built at all.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#define FRAME2BMP_HAS_AVX2_KERNEL 1

namespace frame2bmp {

bool CanConvertRowAvx2();

// The same bytes as ConvertRowReference, eight pixels at a time, several
// times faster.
void ConvertRowAvx2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                    std::uint8_t* bgr);

}  // namespace frame2bmp

#else
#define FRAME2BMP_HAS_AVX2_KERNEL 0
#endif
