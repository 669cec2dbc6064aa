#include "convert/convert_pixels_simd.h"

#if FRAME2BMP_HAS_X86_KERNELS

#include <immintrin.h>

#include <array>

#include "convert/frame_format.h"
#include "convert/integer_colour.h"
#include "convert/vector_constants.h"

namespace frame2bmp {
namespace {

using namespace integer_colour;

#define FRAME2BMP_AVX2 __attribute__((target("avx2")))

constexpr std::size_t STEP = 32;
static_assert(FRAME_WIDTH % STEP == STEP / 2, "a row is whole steps and a half step");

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

FRAME2BMP_AVX2 inline __m256i LoadBytes(const void* from) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}

using Constant = Splat<32>;

FRAME2BMP_AVX2 inline __m256i Load(const Constant& constant) {
    return _mm256_load_si256(static_cast<const __m256i*>(Opaque(&constant)));
}

constexpr Constant CENTRE = SplatBytes<32>(128);
constexpr Constant FOUR_CB = SplatBytePairs<32>(1 << TERM_SHIFT, 0);
constexpr Constant FOUR_CR = SplatBytePairs<32>(0, 1 << TERM_SHIFT);
constexpr Constant BLUE_MULTIPLIERS = SplatWords<32>(BLUE_MULTIPLIER);
constexpr Constant RED_MULTIPLIERS = SplatWords<32>(RED_MULTIPLIER);
constexpr GreenSplats<32> GREEN{};

struct Bgr16 {
    __m256i blue, green, red;
};

// Y plus each channel's term for 16 pixels in 16-bit lanes, from Y and the
// signed chroma bytes in pairs (dCb, dCr) (integer_colour.h).
FRAME2BMP_AVX2 inline Bgr16 ConvertHalf(__m256i luma, __m256i chroma) {
    const __m256i fourCb = _mm256_maddubs_epi16(Load(FOUR_CB), chroma);
    const __m256i fourCr = _mm256_maddubs_epi16(Load(FOUR_CR), chroma);
    const __m256i blue =
        _mm256_add_epi16(luma, _mm256_mulhi_epi16(fourCb, Load(BLUE_MULTIPLIERS)));
    const __m256i red =
        _mm256_add_epi16(luma, _mm256_mulhi_epi16(fourCr, Load(RED_MULTIPLIERS)));

    const __m256i w = _mm256_maddubs_epi16(Load(GREEN.estimateWeights), chroma);
    const __m256i v = _mm256_maddubs_epi16(Load(GREEN.remainderWeights), chroma);
    const __m256i estimate = _mm256_mulhrs_epi16(w, Load(GREEN.estimateMultipliers));
    const __m256i remainder = _mm256_sub_epi16(
        _mm256_sub_epi16(v, _mm256_mullo_epi16(w, Load(GREEN.remainderFactors))),
        _mm256_mullo_epi16(estimate, Load(GREEN.scales)));
    const __m256i green =
        _mm256_add_epi16(_mm256_add_epi16(luma, estimate), _mm256_srai_epi16(remainder, 15));
    return {blue, green, red};
}

FRAME2BMP_AVX2 inline __m256i Interleaved(__m256i blue, __m256i green, __m256i red, std::size_t k) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(blue, LoadBytes(INTERLEAVE.fromChannel[0][k].data())),
                        _mm256_shuffle_epi8(green, LoadBytes(INTERLEAVE.fromChannel[1][k].data()))),
        _mm256_shuffle_epi8(red, LoadBytes(INTERLEAVE.fromChannel[2][k].data())));
}

// The one chroma pair where the doubles land below the exact green; the
// bytes of `luma`, `cb` and `cr` are those of `green`.
FRAME2BMP_AVX2 inline __m256i CorrectGreen(__m256i green, __m256i luma, __m256i cb, __m256i cr) {
    const __m256i pair =
        _mm256_and_si256(_mm256_cmpeq_epi8(cb, Load(GREEN.belowCb)), _mm256_cmpeq_epi8(cr, Load(GREEN.belowCr)));
    if (_mm256_movemask_epi8(pair) == 0) return green;
    const __m256i first = Load(GREEN.belowYFirst);
    const __m256i last = Load(GREEN.belowYLast);
    const __m256i inRun = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(luma, first), luma),
                                           _mm256_cmpeq_epi8(_mm256_min_epu8(luma, last), luma));
    return _mm256_add_epi8(green, _mm256_and_si256(pair, inRun));  // adds -1
}

FRAME2BMP_AVX2 inline void ConvertStep(const std::uint8_t* y, const std::uint8_t* cb,
                                       const std::uint8_t* cr, std::uint8_t* out) {
    const __m256i luma = LoadBytes(y);
    const __m256i blueChroma = LoadBytes(cb);
    const __m256i redChroma = LoadBytes(cr);
    const __m256i dCb = _mm256_xor_si256(blueChroma, Load(CENTRE));
    const __m256i dCr = _mm256_xor_si256(redChroma, Load(CENTRE));
    const __m256i zero = _mm256_setzero_si256();

    // Unpacking works within each 128-bit lane, and packing undoes it.
    const Bgr16 low = ConvertHalf(_mm256_unpacklo_epi8(luma, zero), _mm256_unpacklo_epi8(dCb, dCr));
    const Bgr16 high = ConvertHalf(_mm256_unpackhi_epi8(luma, zero), _mm256_unpackhi_epi8(dCb, dCr));
    const __m256i blue = _mm256_packus_epi16(low.blue, high.blue);
    __m256i green = _mm256_packus_epi16(low.green, high.green);
    const __m256i red = _mm256_packus_epi16(low.red, high.red);

    green = CorrectGreen(green, luma, blueChroma, redChroma);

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

// 16 samples in the low lane, zeros above.
FRAME2BMP_AVX2 inline __m256i LoadHalf(const std::uint8_t* from) {
    return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// The same, 0 to 7 at the start of the low lane and 8 to 15 of the high.
FRAME2BMP_AVX2 inline __m256i Spread(__m256i samples) {
    return _mm256_permute4x64_epi64(samples, 0x50);
}

// And back: the 16 words as bytes in the low lane.
FRAME2BMP_AVX2 inline __m256i Gather(__m256i words) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
}

// The row's last half step, 16 pixels, in one ConvertHalf: pixels 0 to 7
// go to the low lane and 8 to 15 to the high one, as unpacking wants them,
// and back to the low lane once packed.
FRAME2BMP_AVX2 inline void ConvertHalfStep(const std::uint8_t* y, const std::uint8_t* cb,
                                           const std::uint8_t* cr, std::uint8_t* out) {
    const __m256i luma = LoadHalf(y);
    const __m256i blueChroma = LoadHalf(cb);
    const __m256i redChroma = LoadHalf(cr);
    const __m256i dCb = Spread(_mm256_xor_si256(blueChroma, Load(CENTRE)));
    const __m256i dCr = Spread(_mm256_xor_si256(redChroma, Load(CENTRE)));
    const Bgr16 half = ConvertHalf(_mm256_unpacklo_epi8(Spread(luma), _mm256_setzero_si256()),
                                   _mm256_unpacklo_epi8(dCb, dCr));
    const __m256i blue = Gather(half.blue);
    const __m256i red = Gather(half.red);
    const __m256i green = CorrectGreen(Gather(half.green), luma, blueChroma, redChroma);
    for (std::size_t k = 0; k < 3; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                         _mm256_castsi256_si128(Interleaved(blue, green, red, k)));
    }
}

}  // namespace

FRAME2BMP_AVX2 void ConvertRowAvx2(const std::uint8_t* y, const std::uint8_t* cb,
                                   const std::uint8_t* cr, std::uint8_t* bgr) {
    std::size_t column = 0;
    for (; column + STEP <= FRAME_WIDTH; column += STEP) {
        ConvertStep(y + column, cb + column, cr + column, bgr + 3 * column);
    }
    ConvertHalfStep(y + column, cb + column, cr + column, bgr + 3 * column);
}

}  // namespace frame2bmp

#endif
