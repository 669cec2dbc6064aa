// Vector constants for the x86 kernels, as whole registers in memory.
//
// GCC turns a vector of one repeated value it can see into a move to a
// general register and a broadcast: an instruction on the shuffle port,
// which the kernels keep busy, and with AVX2's sixteen registers it does
// so again in every step. Loaded from memory instead, a constant costs a
// load, or nothing where an instruction takes it as its memory operand; so
// the kernels load constants through a pointer GCC cannot see through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/integer_colour.h"

namespace frame2bmp {

template <std::size_t BYTES>
struct alignas(BYTES) Splat {
    std::array<std::uint8_t, BYTES> bytes;
};

// Every byte `value`.
template <std::size_t BYTES>
constexpr Splat<BYTES> SplatBytes(int value) {
    Splat<BYTES> splat{};
    for (auto& byte : splat.bytes) byte = static_cast<std::uint8_t>(value);
    return splat;
}

// Every 16-bit lane the bytes `low`, `high`: the weights of pmaddubsw.
template <std::size_t BYTES>
constexpr Splat<BYTES> SplatBytePairs(int low, int high) {
    Splat<BYTES> splat{};
    for (std::size_t i = 0; i < BYTES; i += 2) {
        splat.bytes[i] = static_cast<std::uint8_t>(low);
        splat.bytes[i + 1] = static_cast<std::uint8_t>(high);
    }
    return splat;
}

// Every 16-bit lane `value`, little-endian.
template <std::size_t BYTES>
constexpr Splat<BYTES> SplatWords(int value) {
    return SplatBytePairs<BYTES>(value & 0xFF, (value >> 8) & 0xFF);
}

// Green's constants (integer_colour.h) for a register of BYTES: the weights
// of its estimate and remainder, their multipliers, and the one chroma pair
// and run of Y where the double arithmetic lands one below the exact value.
// The same for every x86 kernel; only the width differs.
template <std::size_t BYTES>
struct GreenSplats {
    Splat<BYTES> estimateWeights = SplatBytePairs<BYTES>(integer_colour::ESTIMATE_WEIGHT_CB,
                                                         integer_colour::ESTIMATE_WEIGHT_CR);
    Splat<BYTES> remainderWeights = SplatBytePairs<BYTES>(integer_colour::REMAINDER_WEIGHT_CB,
                                                          integer_colour::REMAINDER_WEIGHT_CR);
    Splat<BYTES> estimateMultipliers = SplatWords<BYTES>(integer_colour::ESTIMATE_MULTIPLIER);
    Splat<BYTES> remainderFactors = SplatWords<BYTES>(integer_colour::REMAINDER_FACTOR);
    Splat<BYTES> scales = SplatWords<BYTES>(integer_colour::SCALE);
    Splat<BYTES> belowCb = SplatBytes<BYTES>(integer_colour::GREEN_BELOW_EXACT.cb);
    Splat<BYTES> belowCr = SplatBytes<BYTES>(integer_colour::GREEN_BELOW_EXACT.cr);
    Splat<BYTES> belowYFirst = SplatBytes<BYTES>(integer_colour::GREEN_BELOW_EXACT.yFirst);
    Splat<BYTES> belowYLast = SplatBytes<BYTES>(integer_colour::GREEN_BELOW_EXACT.yLast);
};

// The same address, which the compiler can no longer tie to the constant.
inline const void* Opaque(const void* constant) {
    asm("" : "+r"(constant));
    return constant;
}

}  // namespace frame2bmp
