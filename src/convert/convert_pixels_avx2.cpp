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

#define FRAME2BMP_AVX2 __attribute__((target("avx2")))
// A step inlined into the row's loop: called, it pays for its constants again.
#define FRAME2BMP_AVX2_INLINE FRAME2BMP_AVX2 __attribute__((always_inline))

constexpr std::size_t STEP = 32;
static_assert(FRAME_WIDTH % STEP == STEP / 2, "a row is whole steps and a half step");

// Planar to interleaved within each 128-bit lane. Packing puts each lane's
// blue and green bytes side by side, pixels 0 to 7 of the lane in `bg0` and
// 8 to 15 in `bg1`, and its 16 red bytes in `red`. The lane's 16 pixels
// become 48 bytes, chunk k holding bytes 16k to 16k + 15, each byte taken by
// one pshufb from one of the three (-128 gives 0 elsewhere): chunk 0 needs
// no `bg1` and chunk 2 no `bg0`.
struct Interleave {
    // [chunk][bg0, bg1, red]
    alignas(32) std::array<std::array<std::array<std::int8_t, 32>, 3>, 3> from;
};

constexpr Interleave MakeInterleave() {
    Interleave table{};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t source = 0; source < 3; ++source) {
            for (std::size_t i = 0; i < 32; ++i) {
                const std::size_t byte = 16 * k + i % 16;
                const std::size_t pixel = byte / 3;
                const std::size_t channel = byte % 3;  // blue, green, red
                std::int8_t from = -128;
                if (channel == 2 && source == 2) from = static_cast<std::int8_t>(pixel);
                if (channel < 2 && source == pixel / 8) from = static_cast<std::int8_t>(pixel % 8 + 8 * channel);
                table.from[k][source][i] = from;
            }
        }
    }
    return table;
}
constexpr Interleave INTERLEAVE = MakeInterleave();
static_assert(INTERLEAVE.from[0][1][0] == -128 && INTERLEAVE.from[2][0][31] == -128);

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
    const __m256i blue = _mm256_add_epi16(luma, _mm256_mulhi_epi16(fourCb, Load(BLUE_MULTIPLIERS)));
    const __m256i red = _mm256_add_epi16(luma, _mm256_mulhi_epi16(fourCr, Load(RED_MULTIPLIERS)));

    const __m256i w = _mm256_maddubs_epi16(Load(GREEN.estimateWeights), chroma);
    const __m256i v = _mm256_maddubs_epi16(Load(GREEN.remainderWeights), chroma);
    const __m256i estimate = _mm256_mulhrs_epi16(w, Load(GREEN.estimateMultipliers));
    const __m256i remainder = _mm256_sub_epi16(_mm256_sub_epi16(v, _mm256_mullo_epi16(w, Load(GREEN.remainderFactors))),
                                               _mm256_mullo_epi16(estimate, Load(GREEN.scales)));
    const __m256i green = _mm256_add_epi16(_mm256_add_epi16(luma, estimate), _mm256_srai_epi16(remainder, 15));
    return {blue, green, red};
}

FRAME2BMP_AVX2 inline __m256i Chunk(__m256i bg0, __m256i bg1, __m256i red, std::size_t k) {
    __m256i chunk = _mm256_shuffle_epi8(red, LoadBytes(INTERLEAVE.from[k][2].data()));
    if (k != 2) chunk = _mm256_or_si256(chunk, _mm256_shuffle_epi8(bg0, LoadBytes(INTERLEAVE.from[k][0].data())));
    if (k != 0) chunk = _mm256_or_si256(chunk, _mm256_shuffle_epi8(bg1, LoadBytes(INTERLEAVE.from[k][1].data())));
    return chunk;
}

// The blue and green bytes of each lane's pixels 0 to 7 and 8 to 15, and
// the red bytes, from the 16-bit results of pixels 0 to 7 (`low`) and 8 to
// 15 (`high`) of each lane.
struct PackedBgr {
    __m256i bg0, bg1, red;
};

FRAME2BMP_AVX2 inline PackedBgr Pack(const Bgr16& low, const Bgr16& high) {
    return {_mm256_packus_epi16(low.blue, low.green), _mm256_packus_epi16(high.blue, high.green),
            _mm256_packus_epi16(low.red, high.red)};
}

// The one chroma pair where the doubles land below the exact green; the
// bytes of `luma`, `cb` and `cr` are the lanes' pixels in order, whose green
// bytes are the upper halves of `bg0` (pixels 0 to 7) and `bg1` (8 to 15).
FRAME2BMP_AVX2 inline void CorrectGreen(PackedBgr& packed, __m256i luma, __m256i cb, __m256i cr) {
    const __m256i pair = _mm256_and_si256(_mm256_cmpeq_epi8(cb, Load(GREEN.belowCb)),
                                          _mm256_cmpeq_epi8(cr, Load(GREEN.belowCr)));
    if (_mm256_movemask_epi8(pair) == 0) return;
    const __m256i first = Load(GREEN.belowYFirst);
    const __m256i last = Load(GREEN.belowYLast);
    const __m256i inRun = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(luma, first), luma),
                                           _mm256_cmpeq_epi8(_mm256_min_epu8(luma, last), luma));
    const __m256i minusOne = _mm256_and_si256(pair, inRun);
    const __m256i zero = _mm256_setzero_si256();
    packed.bg0 = _mm256_add_epi8(packed.bg0, _mm256_unpacklo_epi64(zero, minusOne));
    packed.bg1 = _mm256_add_epi8(packed.bg1, _mm256_unpackhi_epi64(zero, minusOne));
}

FRAME2BMP_AVX2_INLINE inline void ConvertStep(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                                              std::uint8_t* out) {
    const __m256i luma = LoadBytes(y);
    const __m256i blueChroma = LoadBytes(cb);
    const __m256i redChroma = LoadBytes(cr);
    const __m256i dCb = _mm256_xor_si256(blueChroma, Load(CENTRE));
    const __m256i dCr = _mm256_xor_si256(redChroma, Load(CENTRE));
    const __m256i zero = _mm256_setzero_si256();

    // Unpacking works within each 128-bit lane, as packing does.
    PackedBgr packed = Pack(ConvertHalf(_mm256_unpacklo_epi8(luma, zero), _mm256_unpacklo_epi8(dCb, dCr)),
                            ConvertHalf(_mm256_unpackhi_epi8(luma, zero), _mm256_unpackhi_epi8(dCb, dCr)));
    CorrectGreen(packed, luma, blueChroma, redChroma);

    // Chunk k of the low lane is bytes 16k.. of the 96, of the high lane
    // bytes 48 + 16k..
    const __m256i chunk0 = Chunk(packed.bg0, packed.bg1, packed.red, 0);
    const __m256i chunk1 = Chunk(packed.bg0, packed.bg1, packed.red, 1);
    const __m256i chunk2 = Chunk(packed.bg0, packed.bg1, packed.red, 2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(chunk0, chunk1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(chunk2, chunk0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(chunk1, chunk2, 0x31));
}

// 16 samples in the low lane, zeros above.
FRAME2BMP_AVX2 inline __m256i LoadHalf(const std::uint8_t* from) {
    return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// The same, 0 to 7 at the start of the low lane and 8 to 15 of the high.
FRAME2BMP_AVX2 inline __m256i Spread(__m256i samples) {
    return _mm256_permute4x64_epi64(samples, 0x50);
}

// The row's last half step, 16 pixels, in one ConvertHalf: pixels 0 to 7
// go to the low lane and 8 to 15 to the high one, as unpacking wants them;
// packed, the low lane holds what a full step's lane holds.
FRAME2BMP_AVX2 inline void ConvertHalfStep(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                                           std::uint8_t* out) {
    const __m256i luma = LoadHalf(y);
    const __m256i blueChroma = LoadHalf(cb);
    const __m256i redChroma = LoadHalf(cr);
    const __m256i dCb = Spread(_mm256_xor_si256(blueChroma, Load(CENTRE)));
    const __m256i dCr = Spread(_mm256_xor_si256(redChroma, Load(CENTRE)));
    const Bgr16 half = ConvertHalf(_mm256_unpacklo_epi8(Spread(luma), _mm256_setzero_si256()),
                                   _mm256_unpacklo_epi8(dCb, dCr));
    const __m256i blueGreen = _mm256_packus_epi16(half.blue, half.green);
    PackedBgr packed{blueGreen, _mm256_permute2x128_si256(blueGreen, blueGreen, 0x11),
                     _mm256_permute4x64_epi64(_mm256_packus_epi16(half.red, half.red), 0x08)};
    CorrectGreen(packed, luma, blueChroma, redChroma);
    for (std::size_t k = 0; k < 3; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                         _mm256_castsi256_si128(Chunk(packed.bg0, packed.bg1, packed.red, k)));
    }
}

FRAME2BMP_AVX2 void ConvertRowAvx2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                                   std::uint8_t* bgr) {
    std::size_t column = 0;
    for (; column + STEP <= FRAME_WIDTH; column += STEP) {
        ConvertStep(y + column, cb + column, cr + column, bgr + 3 * column);
    }
    ConvertHalfStep(y + column, cb + column, cr + column, bgr + 3 * column);
}

FRAME2BMP_AVX2 FRAME2BMP_FLATTEN void ConvertFrameAvx2(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                                                       std::span<std::uint8_t, FRAME_DATA_SIZE> pixels) {
    walk::ConvertFrame<ConvertRowAvx2>(planes, pixels);
}

FRAME2BMP_AVX2 FRAME2BMP_FLATTEN void ConvertFrameInPlaceAvx2(std::span<std::uint8_t, FRAME_DATA_SIZE> frame) {
    walk::ConvertFrameInPlace<ConvertRowAvx2>(frame);
}

bool RunsAvx2() {
    return FRAME2BMP_CPU_HAS(AVX2, "avx2");
}

}  // namespace

constinit const PixelKernel AVX2_KERNEL{
    .name = "AVX2",
    .option = "avx2",
    .needs = "AVX2",
    .runsHere = RunsAvx2,
    .convertRow = ConvertRowAvx2,
    .convertFrame = ConvertFrameAvx2,
    .convertFrameInPlace = ConvertFrameInPlaceAvx2,
};

}  // namespace frame2bmp

#endif
