#include "convert/convert_pixels_simd.h"

#if FRAME2BMP_HAS_X86_KERNELS

#include <immintrin.h>

#include <array>

#include "convert/frame_format.h"
#include "convert/integer_colour.h"

namespace frame2bmp {
namespace {

using namespace integer_colour;

#define FRAME2BMP_AVX2 __attribute__((target("avx2")))

constexpr std::size_t STEP = 32;
static_assert(FRAME_WIDTH % 16 == 0 && FRAME_WIDTH >= STEP,
              "the last step overlaps the one before by half a step");

// Planar to interleaved within each 128-bit lane: its 16 pixels become 48
// bytes, chunk k holding bytes 16k to 16k + 15, each byte taken by one
// pshufb from the blue, green or red register (-128 gives 0 elsewhere).
struct Interleave {
    alignas(32) std::array<std::array<std::array<std::int8_t, 32>, 3>, 3> fromChannel;
};

constexpr Interleave MakeInterleave() {
    Interleave table{};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        for (std::size_t k = 0; k < 3; ++k) {
            for (std::size_t i = 0; i < 32; ++i) {
                const std::size_t byte = 16 * k + i % 16;
                table.fromChannel[channel][k][i] =
                    byte % 3 == channel ? static_cast<std::int8_t>(byte / 3) : std::int8_t{-128};
            }
        }
    }
    return table;
}
constexpr Interleave INTERLEAVE = MakeInterleave();

FRAME2BMP_AVX2 inline __m256i Load(const void* from) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}

FRAME2BMP_AVX2 inline __m256i Weights(int forCb, int forCr) {
    return _mm256_set1_epi16(static_cast<short>(forCb | forCr << 8));
}

struct Bgr16 {
    __m256i blue, green, red;
};

// Y plus each channel's term for 16 pixels in 16-bit lanes, from Y and the
// signed chroma bytes in pairs (dCb, dCr) (integer_colour.h).
FRAME2BMP_AVX2 inline Bgr16 ConvertHalf(__m256i luma, __m256i chroma) {
    const __m256i fourCb = _mm256_maddubs_epi16(Weights(1 << TERM_SHIFT, 0), chroma);
    const __m256i fourCr = _mm256_maddubs_epi16(Weights(0, 1 << TERM_SHIFT), chroma);
    const __m256i blue =
        _mm256_add_epi16(luma, _mm256_mulhi_epi16(fourCb, _mm256_set1_epi16(BLUE_MULTIPLIER)));
    const __m256i red =
        _mm256_add_epi16(luma, _mm256_mulhi_epi16(fourCr, _mm256_set1_epi16(RED_MULTIPLIER)));

    const __m256i w = _mm256_maddubs_epi16(Weights(ESTIMATE_WEIGHT_CB, ESTIMATE_WEIGHT_CR), chroma);
    const __m256i v = _mm256_maddubs_epi16(Weights(REMAINDER_WEIGHT_CB, REMAINDER_WEIGHT_CR), chroma);
    const __m256i estimate = _mm256_mulhrs_epi16(w, _mm256_set1_epi16(ESTIMATE_MULTIPLIER));
    const __m256i remainder = _mm256_sub_epi16(
        _mm256_sub_epi16(v, _mm256_mullo_epi16(w, _mm256_set1_epi16(REMAINDER_FACTOR))),
        _mm256_mullo_epi16(estimate, _mm256_set1_epi16(SCALE)));
    const __m256i green =
        _mm256_add_epi16(_mm256_add_epi16(luma, estimate), _mm256_srai_epi16(remainder, 15));
    return {blue, green, red};
}

FRAME2BMP_AVX2 inline __m256i Interleaved(__m256i blue, __m256i green, __m256i red, std::size_t k) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(blue, Load(INTERLEAVE.fromChannel[0][k].data())),
                        _mm256_shuffle_epi8(green, Load(INTERLEAVE.fromChannel[1][k].data()))),
        _mm256_shuffle_epi8(red, Load(INTERLEAVE.fromChannel[2][k].data())));
}

FRAME2BMP_AVX2 inline void ConvertStep(const std::uint8_t* y, const std::uint8_t* cb,
                                       const std::uint8_t* cr, std::uint8_t* out) {
    const __m256i luma = Load(y);
    const __m256i blueChroma = Load(cb);
    const __m256i redChroma = Load(cr);
    const __m256i centre = _mm256_set1_epi8(-128);
    const __m256i dCb = _mm256_xor_si256(blueChroma, centre);
    const __m256i dCr = _mm256_xor_si256(redChroma, centre);
    const __m256i zero = _mm256_setzero_si256();

    // Unpacking works within each 128-bit lane, and packing undoes it.
    const Bgr16 low = ConvertHalf(_mm256_unpacklo_epi8(luma, zero), _mm256_unpacklo_epi8(dCb, dCr));
    const Bgr16 high = ConvertHalf(_mm256_unpackhi_epi8(luma, zero), _mm256_unpackhi_epi8(dCb, dCr));
    const __m256i blue = _mm256_packus_epi16(low.blue, high.blue);
    __m256i green = _mm256_packus_epi16(low.green, high.green);
    const __m256i red = _mm256_packus_epi16(low.red, high.red);

    // The one chroma pair where the doubles land below the exact green.
    const __m256i pair = _mm256_and_si256(
        _mm256_cmpeq_epi8(blueChroma, _mm256_set1_epi8(static_cast<char>(GREEN_BELOW_EXACT.cb))),
        _mm256_cmpeq_epi8(redChroma, _mm256_set1_epi8(static_cast<char>(GREEN_BELOW_EXACT.cr))));
    if (!_mm256_testz_si256(pair, pair)) {
        const __m256i first = _mm256_set1_epi8(static_cast<char>(GREEN_BELOW_EXACT.yFirst));
        const __m256i last = _mm256_set1_epi8(static_cast<char>(GREEN_BELOW_EXACT.yLast));
        const __m256i inRun =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(luma, first), luma),
                             _mm256_cmpeq_epi8(_mm256_min_epu8(luma, last), luma));
        green = _mm256_add_epi8(green, _mm256_and_si256(pair, inRun));  // adds -1
    }

    // Chunk k of the low lane is bytes 16k.. of the 96, of the high lane
    // bytes 48 + 16k..
    const __m256i chunk0 = Interleaved(blue, green, red, 0);
    const __m256i chunk1 = Interleaved(blue, green, red, 1);
    const __m256i chunk2 = Interleaved(blue, green, red, 2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(chunk0, chunk1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_permute2x128_si256(chunk2, chunk0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                        _mm256_permute2x128_si256(chunk1, chunk2, 0x31));
}

}  // namespace

// The last step starts half a step back and writes again the pixels the
// one before wrote, the same bytes, so that nothing beyond the row is read
// or written.
FRAME2BMP_AVX2 void ConvertRowAvx2(const std::uint8_t* y, const std::uint8_t* cb,
                                   const std::uint8_t* cr, std::uint8_t* bgr) {
    for (std::size_t column = 0;; column += STEP) {
        if (column + STEP > FRAME_WIDTH) column = FRAME_WIDTH - STEP;
        ConvertStep(y + column, cb + column, cr + column, bgr + 3 * column);
        if (column + STEP == FRAME_WIDTH) break;
    }
}

}  // namespace frame2bmp

#endif
