#include "convert/convert_pixels_simd.h"

#if FRAME2BMP_HAS_X86_KERNELS

#include <immintrin.h>

#include <array>

#include "convert/convert_pixels_walk.h"
#include "convert/frame_format.h"
#include "convert/integer_colour.h"
#include "convert/vector_constants.h"

namespace frame2bmp {
namespace {

using namespace integer_colour;

#define FRAME2BMP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// Inlined into the row, whose nine registers of samples stay registers.
#define FRAME2BMP_AVX512_INLINE FRAME2BMP_AVX512 __attribute__((always_inline))

constexpr std::size_t STEP = 64;
constexpr std::size_t STEPS = (FRAME_WIDTH + STEP - 1) / STEP;
constexpr std::size_t LAST_STEP_PIXELS = FRAME_WIDTH - (STEPS - 1) * STEP;  // 48
static_assert(STEPS == 3, "a row's samples fit nine registers");

// B/G/R interleaving: output byte i of register k is channel (64k + i) % 3
// of pixel (64k + i) / 3. All three channels use the same index; each
// single-register permute fills its channel's bytes. (A permute of two
// registers costs two of these on recent Intel cores, and the three
// channels would need two of those.)
struct Interleave {
    alignas(64) std::array<std::array<std::uint8_t, 64>, 3> pixel;
    std::array<std::array<__mmask64, 3>, 3> channel;  // [k][blue, green, red]
};

constexpr Interleave MakeInterleave() {
    Interleave table{};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 64; ++i) {
            table.pixel[k][i] = static_cast<std::uint8_t>((64 * k + i) / 3);
            table.channel[k][(64 * k + i) % 3] |= __mmask64{1} << i;
        }
    }
    return table;
}
constexpr Interleave INTERLEAVE = MakeInterleave();

FRAME2BMP_AVX512 inline __m512i Load(const void* from) {
    return _mm512_loadu_si512(from);
}

using Constant = Splat<64>;

FRAME2BMP_AVX512 inline __m512i Load(const Constant& constant) {
    return _mm512_load_si512(Opaque(&constant));
}

constexpr Constant CENTRE = SplatBytes<64>(128);
constexpr Constant ONE_BYTE = SplatBytes<64>(1);
constexpr Constant FOUR_CB = SplatBytePairs<64>(1 << TERM_SHIFT, 0);
constexpr Constant FOUR_CR = SplatBytePairs<64>(0, 1 << TERM_SHIFT);
constexpr Constant BLUE_MULTIPLIERS = SplatWords<64>(BLUE_MULTIPLIER);
constexpr Constant RED_MULTIPLIERS = SplatWords<64>(RED_MULTIPLIER);
constexpr GreenSplats<64> GREEN{};

struct Bgr16 {
    __m512i blue, green, red;
};

// Y plus each channel's term for 32 pixels in 16-bit lanes, from Y and the
// signed chroma bytes in pairs (dCb, dCr) (integer_colour.h): blue and red
// one multiply-high each, green the estimate less one where the remainder
// is negative.
FRAME2BMP_AVX512_INLINE inline Bgr16 ConvertHalf(__m512i luma, __m512i chroma) {
    const __m512i fourCb = _mm512_maddubs_epi16(Load(FOUR_CB), chroma);
    const __m512i fourCr = _mm512_maddubs_epi16(Load(FOUR_CR), chroma);
    const __m512i blue = _mm512_add_epi16(luma, _mm512_mulhi_epi16(fourCb, Load(BLUE_MULTIPLIERS)));
    const __m512i red = _mm512_add_epi16(luma, _mm512_mulhi_epi16(fourCr, Load(RED_MULTIPLIERS)));

    const __m512i w = _mm512_maddubs_epi16(Load(GREEN.estimateWeights), chroma);
    const __m512i v = _mm512_maddubs_epi16(Load(GREEN.remainderWeights), chroma);
    const __m512i estimate = _mm512_mulhrs_epi16(w, Load(GREEN.estimateMultipliers));
    const __m512i remainder = _mm512_sub_epi16(_mm512_sub_epi16(v, _mm512_mullo_epi16(w, Load(GREEN.remainderFactors))),
                                               _mm512_mullo_epi16(estimate, Load(GREEN.scales)));
    const __m512i green = _mm512_add_epi16(_mm512_add_epi16(luma, estimate), _mm512_srai_epi16(remainder, 15));
    return {blue, green, red};
}

// 64 pixels, or the row's last LAST_STEP_PIXELS, to `out`.
FRAME2BMP_AVX512_INLINE inline void ConvertStep(__m512i luma, __m512i cb, __m512i cr, std::uint8_t* out,
                                                std::size_t pixels) {
    const __m512i dCb = _mm512_xor_si512(cb, Load(CENTRE));
    const __m512i dCr = _mm512_xor_si512(cr, Load(CENTRE));
    const __m512i zero = _mm512_setzero_si512();
    // Unpacking works within each 128-bit lane, and packing undoes it.
    const Bgr16 low = ConvertHalf(_mm512_unpacklo_epi8(luma, zero), _mm512_unpacklo_epi8(dCb, dCr));
    const Bgr16 high = ConvertHalf(_mm512_unpackhi_epi8(luma, zero), _mm512_unpackhi_epi8(dCb, dCr));
    const __m512i blue = _mm512_packus_epi16(low.blue, high.blue);
    __m512i green = _mm512_packus_epi16(low.green, high.green);
    const __m512i red = _mm512_packus_epi16(low.red, high.red);

    // The one chroma pair where the doubles land below the exact green.
    const __mmask64 pair = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(cb, Load(GREEN.belowCb)), cr,
                                                       Load(GREEN.belowCr));
    if (pair != 0) {
        const __mmask64 below = _mm512_mask_cmple_epu8_mask(
            _mm512_mask_cmpge_epu8_mask(pair, luma, Load(GREEN.belowYFirst)), luma, Load(GREEN.belowYLast));
        green = _mm512_mask_sub_epi8(green, below, green, Load(ONE_BYTE));
    }

    for (std::size_t k = 0; k < 3; ++k) {
        const __m512i index = Load(INTERLEAVE.pixel[k].data());
        __m512i bgr = _mm512_maskz_permutexvar_epi8(INTERLEAVE.channel[k][0], index, blue);
        bgr = _mm512_mask_permutexvar_epi8(bgr, INTERLEAVE.channel[k][1], index, green);
        bgr = _mm512_mask_permutexvar_epi8(bgr, INTERLEAVE.channel[k][2], index, red);
        const std::size_t bytes = 3 * pixels - 64 * k;  // never beyond the row
        if (bytes >= 64) {
            _mm512_storeu_si512(out + 64 * k, bgr);
        } else {
            _mm512_mask_storeu_epi8(out + 64 * k, (__mmask64{1} << bytes) - 1, bgr);
        }
    }
}

// Every sample of the row is loaded, nine registers, before the first store.
FRAME2BMP_AVX512 void ConvertRowAvx512(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                                       std::uint8_t* bgr) {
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

FRAME2BMP_AVX512 FRAME2BMP_FLATTEN void ConvertFrameAvx512(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                                                           std::span<std::uint8_t, FRAME_DATA_SIZE> pixels) {
    walk::ConvertFrame<ConvertRowAvx512>(planes, pixels);
}

FRAME2BMP_AVX512 FRAME2BMP_FLATTEN void ConvertFrameInPlaceAvx512(std::span<std::uint8_t, FRAME_DATA_SIZE> frame) {
    walk::ConvertFrameInPlace<ConvertRowAvx512>(frame);
}

bool RunsAvx512() {
    return FRAME2BMP_CPU_HAS(AVX512BW, "avx512bw") && FRAME2BMP_CPU_HAS(AVX512_VBMI, "avx512vbmi");
}

}  // namespace

constinit const PixelKernel AVX512_KERNEL{
    .name = "AVX-512",
    .option = "avx512",
    .needs = "AVX-512 (BW and VBMI)",
    .runsHere = RunsAvx512,
    .convertRow = ConvertRowAvx512,
    .convertFrame = ConvertFrameAvx512,
    .convertFrameInPlace = ConvertFrameInPlaceAvx512,
};

}  // namespace frame2bmp

#endif
