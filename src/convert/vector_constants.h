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

// The same address, which the compiler can no longer tie to the constant.
inline const void* Opaque(const void* constant) {
    asm("" : "+r"(constant));
    return constant;
}

}  // namespace frame2bmp
