#include "convert/convert_pixels_simd.h"

#if FRAME2BMP_HAS_X86_KERNELS

#include <immintrin.h>

#include <array>

#include "convert/frame_format.h"
#include "convert/integer_colour.h"

namespace frame2bmp {
namespace {

using namespace integer_colour;

#define FRAME2BMP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

constexpr std::size_t STEP = 64;
constexpr std::size_t STEPS = (FRAME_WIDTH + STEP - 1) / STEP;
constexpr std::size_t LAST_STEP_PIXELS = FRAME_WIDTH - (STEPS - 1) * STEP;  // 48
static_assert(STEPS == 3, "a row's samples fit nine registers");

// B/G/R interleaving: output byte i of register k is channel (64k + i) % 3
// of pixel (64k + i) / 3. The first permute takes blue and green from the
// blue and green registers (indices 64 and up select the second); the second
// keeps those and brings in red.
struct Interleave {
    alignas(64) std::array<std::array<std::uint8_t, 64>, 3> blueGreen;
    alignas(64) std::array<std::array<std::uint8_t, 64>, 3> thenRed;
};

constexpr Interleave MakeInterleave() {
    Interleave table{};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 64; ++i) {
            const std::size_t pixel = (64 * k + i) / 3;
            const std::size_t channel = (64 * k + i) % 3;
            table.blueGreen[k][i] = static_cast<std::uint8_t>(channel == 1 ? 64 + pixel : pixel);
            table.thenRed[k][i] = static_cast<std::uint8_t>(channel == 2 ? 64 + pixel : i);
        }
    }
    return table;
}
constexpr Interleave INTERLEAVE = MakeInterleave();

struct alignas(64) ByteTables64 {
    std::array<std::uint8_t, 128> positive;
    std::array<std::uint8_t, 128> negative;
};
constexpr ByteTables64 BLUE = {BLUE_TABLES.positive, BLUE_TABLES.negative};
constexpr ByteTables64 RED = {RED_TABLES.positive, RED_TABLES.negative};

FRAME2BMP_AVX512 inline __m512i Load(const std::uint8_t* from) {
    return _mm512_loadu_si512(from);
}

// Y + T[C], saturated to 0..255 (integer_colour.h): the positive part of T
// for C >= 128, the negative part for C < 128, each a vpermi2b of 128 bytes
// indexed by C's low seven bits.
FRAME2BMP_AVX512 inline __m512i AddChromaTerm(__m512i luma, __m512i chroma,
                                               const ByteTables64& tables) {
    const __mmask64 high = _mm512_movepi8_mask(chroma);
    const __m512i positive = _mm512_maskz_permutex2var_epi8(
        high, Load(tables.positive.data()), chroma, Load(tables.positive.data() + 64));
    const __m512i negative = _mm512_maskz_permutex2var_epi8(
        _knot_mask64(high), Load(tables.negative.data()), chroma, Load(tables.negative.data() + 64));
    return _mm512_subs_epu8(_mm512_adds_epu8(luma, positive), negative);
}

// Y + green's term for 32 pixels in 16-bit lanes, from the signed chroma
// bytes in pairs (dCb, dCr): the estimate, less one where the remainder is
// negative (integer_colour.h).
FRAME2BMP_AVX512 inline __m512i GreenHalf(__m512i luma, __m512i chroma) {
    const __m512i w = _mm512_maddubs_epi16(
        _mm512_set1_epi16(ESTIMATE_WEIGHT_CB | ESTIMATE_WEIGHT_CR << 8), chroma);
    const __m512i v = _mm512_maddubs_epi16(
        _mm512_set1_epi16(REMAINDER_WEIGHT_CB | REMAINDER_WEIGHT_CR << 8), chroma);
    const __m512i estimate = _mm512_mulhrs_epi16(w, _mm512_set1_epi16(ESTIMATE_MULTIPLIER));
    const __m512i remainder =
        _mm512_sub_epi16(_mm512_sub_epi16(v, _mm512_mullo_epi16(w, _mm512_set1_epi16(REMAINDER_FACTOR))),
                         _mm512_mullo_epi16(estimate, _mm512_set1_epi16(SCALE)));
    const __m512i green = _mm512_add_epi16(luma, estimate);
    return _mm512_mask_sub_epi16(green, _mm512_movepi16_mask(remainder), green, _mm512_set1_epi16(1));
}

FRAME2BMP_AVX512 inline __m512i Green(__m512i luma, __m512i cb, __m512i cr) {
    const __m512i centre = _mm512_set1_epi8(-128);
    const __m512i dCb = _mm512_xor_si512(cb, centre);
    const __m512i dCr = _mm512_xor_si512(cr, centre);
    const __m512i zero = _mm512_setzero_si512();
    // Unpacking works within each 128-bit lane, and packing undoes it.
    __m512i green = _mm512_packus_epi16(
        GreenHalf(_mm512_unpacklo_epi8(luma, zero), _mm512_unpacklo_epi8(dCb, dCr)),
        GreenHalf(_mm512_unpackhi_epi8(luma, zero), _mm512_unpackhi_epi8(dCb, dCr)));

    // The one chroma pair where the doubles land below the exact green.
    const __mmask64 pair = _mm512_mask_cmpeq_epi8_mask(
        _mm512_cmpeq_epi8_mask(cb, _mm512_set1_epi8(static_cast<char>(GREEN_BELOW_EXACT.cb))), cr,
        _mm512_set1_epi8(static_cast<char>(GREEN_BELOW_EXACT.cr)));
    if (pair != 0) {
        const __mmask64 below = _mm512_mask_cmple_epu8_mask(
            _mm512_mask_cmpge_epu8_mask(pair, luma,
                                        _mm512_set1_epi8(static_cast<char>(GREEN_BELOW_EXACT.yFirst))),
            luma, _mm512_set1_epi8(static_cast<char>(GREEN_BELOW_EXACT.yLast)));
        green = _mm512_mask_sub_epi8(green, below, green, _mm512_set1_epi8(1));
    }
    return green;
}

// 64 pixels, or the row's last LAST_STEP_PIXELS, to `out`.
FRAME2BMP_AVX512 inline void ConvertStep(__m512i luma, __m512i cb, __m512i cr, std::uint8_t* out,
                                         std::size_t pixels) {
    const __m512i blue = AddChromaTerm(luma, cb, BLUE);
    const __m512i red = AddChromaTerm(luma, cr, RED);
    const __m512i green = Green(luma, cb, cr);
    for (std::size_t k = 0; k < 3; ++k) {
        const __m512i bgr = _mm512_permutex2var_epi8(
            _mm512_permutex2var_epi8(blue, Load(INTERLEAVE.blueGreen[k].data()), green),
            Load(INTERLEAVE.thenRed[k].data()), red);
        const std::size_t bytes = 3 * pixels - 64 * k;  // never beyond the row
        if (bytes >= 64) {
            _mm512_storeu_si512(out + 64 * k, bgr);
        } else {
            _mm512_mask_storeu_epi8(out + 64 * k, (__mmask64{1} << bytes) - 1, bgr);
        }
    }
}

}  // namespace

// Every sample of the row is loaded, nine registers, before the first store.
FRAME2BMP_AVX512 void ConvertRowAvx512(const std::uint8_t* y, const std::uint8_t* cb,
                                       const std::uint8_t* cr, std::uint8_t* bgr) {
    const __mmask64 last = (__mmask64{1} << LAST_STEP_PIXELS) - 1;
    __m512i luma[STEPS], blueChroma[STEPS], redChroma[STEPS];
    for (std::size_t step = 0; step < STEPS; ++step) {
        const std::size_t at = step * STEP;
        if (step + 1 < STEPS) {
            luma[step] = Load(y + at);
            blueChroma[step] = Load(cb + at);
            redChroma[step] = Load(cr + at);
        } else {
            luma[step] = _mm512_maskz_loadu_epi8(last, y + at);
            blueChroma[step] = _mm512_maskz_loadu_epi8(last, cb + at);
            redChroma[step] = _mm512_maskz_loadu_epi8(last, cr + at);
        }
    }
    for (std::size_t step = 0; step < STEPS; ++step) {
        ConvertStep(luma[step], blueChroma[step], redChroma[step], bgr + 3 * STEP * step,
                    step + 1 < STEPS ? STEP : LAST_STEP_PIXELS);
    }
}

void ConvertRowInPlaceAvx512(std::uint8_t* row) {
    ConvertRowAvx512(row, row + FRAME_WIDTH, row + 2 * FRAME_WIDTH, row);
}

}  // namespace frame2bmp

#endif
