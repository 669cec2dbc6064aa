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

FRAME2BMP_AVX512 inline __m512i Load(const void* from) {
    return _mm512_loadu_si512(from);
}

using Constant = Splat<64>;

FRAME2BMP_AVX512 inline __m512i Load(const Constant& constant) {
    return _mm512_load_si512(Opaque(&constant));
}

constexpr Constant CENTRE = SplatBytes<64>(128);
constexpr Constant ONE_BYTE = SplatBytes<64>(1);
constexpr Constant ONE_WORD = SplatWords<64>(1);
constexpr GreenSplats<64> GREEN{};

// Y + T[C], saturated to 0..255 (integer_colour.h): Y less the negative
// part of T, and where C >= 128 Y plus the positive part instead; each part
// a vpermi2b of 128 bytes indexed by C's low seven bits.
FRAME2BMP_AVX512 inline __m512i AddChromaTerm(__m512i luma, __m512i chroma,
                                               const ByteTables64& tables) {
    const __m512i positive =
        _mm512_permutex2var_epi8(Load(tables.positive.data()), chroma, Load(tables.positive.data() + 64));
    const __m512i negative =
        _mm512_permutex2var_epi8(Load(tables.negative.data()), chroma, Load(tables.negative.data() + 64));
    return _mm512_mask_adds_epu8(_mm512_subs_epu8(luma, negative), _mm512_movepi8_mask(chroma), luma,
                                 positive);
}

// Y + green's term for 32 pixels in 16-bit lanes, from the signed chroma
// bytes in pairs (dCb, dCr): the estimate, less one where the remainder is
// negative (integer_colour.h).
FRAME2BMP_AVX512 inline __m512i GreenHalf(__m512i luma, __m512i chroma) {
    const __m512i w = _mm512_maddubs_epi16(Load(GREEN.estimateWeights), chroma);
    const __m512i v = _mm512_maddubs_epi16(Load(GREEN.remainderWeights), chroma);
    const __m512i estimate = _mm512_mulhrs_epi16(w, Load(GREEN.estimateMultipliers));
    const __m512i remainder =
        _mm512_sub_epi16(_mm512_sub_epi16(v, _mm512_mullo_epi16(w, Load(GREEN.remainderFactors))),
                         _mm512_mullo_epi16(estimate, Load(GREEN.scales)));
    const __m512i green = _mm512_add_epi16(luma, estimate);
    return _mm512_mask_sub_epi16(green, _mm512_movepi16_mask(remainder), green, Load(ONE_WORD));
}

FRAME2BMP_AVX512 inline __m512i Green(__m512i luma, __m512i cb, __m512i cr) {
    const __m512i dCb = _mm512_xor_si512(cb, Load(CENTRE));
    const __m512i dCr = _mm512_xor_si512(cr, Load(CENTRE));
    const __m512i zero = _mm512_setzero_si512();
    // Unpacking works within each 128-bit lane, and packing undoes it.
    __m512i green = _mm512_packus_epi16(
        GreenHalf(_mm512_unpacklo_epi8(luma, zero), _mm512_unpacklo_epi8(dCb, dCr)),
        GreenHalf(_mm512_unpackhi_epi8(luma, zero), _mm512_unpackhi_epi8(dCb, dCr)));

    // The one chroma pair where the doubles land below the exact green.
    const __mmask64 pair =
        _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(cb, Load(GREEN.belowCb)), cr, Load(GREEN.belowCr));
    if (pair != 0) {
        const __mmask64 below = _mm512_mask_cmple_epu8_mask(
            _mm512_mask_cmpge_epu8_mask(pair, luma, Load(GREEN.belowYFirst)), luma, Load(GREEN.belowYLast));
        green = _mm512_mask_sub_epi8(green, below, green, Load(ONE_BYTE));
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
    const __m512i luma0 = Load(y), luma1 = Load(y + STEP);
    const __m512i luma2 = _mm512_maskz_loadu_epi8(last, y + 2 * STEP);
    const __m512i blue0 = Load(cb), blue1 = Load(cb + STEP);
    const __m512i blue2 = _mm512_maskz_loadu_epi8(last, cb + 2 * STEP);
    const __m512i red0 = Load(cr), red1 = Load(cr + STEP);
    const __m512i red2 = _mm512_maskz_loadu_epi8(last, cr + 2 * STEP);
    ConvertStep(luma0, blue0, red0, bgr, STEP);
    ConvertStep(luma1, blue1, red1, bgr + 3 * STEP, STEP);
    ConvertStep(luma2, blue2, red2, bgr + 6 * STEP, LAST_STEP_PIXELS);
}

}  // namespace frame2bmp

#endif
