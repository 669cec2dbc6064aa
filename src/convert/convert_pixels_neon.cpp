/*
 * Converts rows of Y, Cb and Cr samples into interleaved blue, green, red bytes on arm64, sixteen
 * pixels a step, using the integer arithmetic of integer_colour.h. ConvertRowNeon centres the
 * chroma and splits each step into two halves of eight for ConvertHalf, which works in 16-bit
 * lanes. It then applies the one-pair green correction and stores the three channels interleaved.
 * The two frame functions build the shared walks around this row, and NEON_KERNEL exposes them
 * with a runsHere that always answers yes.
 */
#include "convert/convert_pixels_simd.h"

#if FRAME2BMP_HAS_NEON_KERNEL

#include <arm_neon.h>

#include "convert/convert_pixels_walk.h"
#include "convert/frame_format.h"
#include "convert/integer_colour.h"

namespace frame2bmp {
namespace {

using namespace integer_colour;

constexpr std::size_t STEP = 16;
// 176 / 16 gives eleven full steps, so no step reads or writes past the row.
static_assert(FRAME_WIDTH % STEP == 0, "rows are converted sixteen pixels at a time");

// Y plus each channel's term for 8 pixels in 16-bit lanes, from Y and the
// signed chroma samples (integer_colour.h); then clamped to bytes.
uint8x8x3_t ConvertHalf(uint8x8_t y, int8x8_t dCb, int8x8_t dCr) {
    // Samples are 0..255, so they fit a signed 16-bit lane unchanged.
    const int16x8_t luma = vreinterpretq_s16_u16(vmovl_u8(y));
    // vqdmulh is the multiply-high of twice its operands.
    const int16x8_t blue = vaddq_s16(
        luma, vqdmulhq_s16(vshlq_n_s16(vmovl_s8(dCb), TERM_SHIFT - 1), vdupq_n_s16(BLUE_MULTIPLIER)));
    const int16x8_t red = vaddq_s16(
        luma, vqdmulhq_s16(vshlq_n_s16(vmovl_s8(dCr), TERM_SHIFT - 1), vdupq_n_s16(RED_MULTIPLIER)));

    const int16x8_t w = vmlal_s8(vmull_s8(dCb, vdup_n_s8(ESTIMATE_WEIGHT_CB)), dCr, vdup_n_s8(ESTIMATE_WEIGHT_CR));
    const int16x8_t v = vmlal_s8(vmull_s8(dCb, vdup_n_s8(REMAINDER_WEIGHT_CB)), dCr, vdup_n_s8(REMAINDER_WEIGHT_CR));
    // vqrdmulh rounds its doubled product, so the estimate is rounded rather than truncated.
    const int16x8_t estimate = vqrdmulhq_s16(w, vdupq_n_s16(ESTIMATE_MULTIPLIER));
    const int16x8_t remainder = vmlsq_n_s16(vmlsq_n_s16(v, w, REMAINDER_FACTOR), estimate, SCALE);
    // vcltz gives all ones, read as -1, in each lane whose remainder is negative; elsewhere it
    // gives 0, which adds nothing.
    const int16x8_t green = vaddq_s16(vaddq_s16(luma, estimate), vreinterpretq_s16_u16(vcltzq_s16(remainder)));
    // vqmovun saturates, so a sum below 0 becomes 0 and one above 255 becomes 255.
    return {{vqmovun_s16(blue), vqmovun_s16(green), vqmovun_s16(red)}};
}

void ConvertRowNeon(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* bgr) {
    for (std::size_t column = 0; column < FRAME_WIDTH; column += STEP) {
        const uint8x16_t luma = vld1q_u8(y + column);
        const uint8x16_t blueChroma = vld1q_u8(cb + column);
        const uint8x16_t redChroma = vld1q_u8(cr + column);
        // The XOR subtracts 128 as a signed byte, so 200 becomes 72 and 16 becomes -112.
        const int8x16_t dCb = vreinterpretq_s8_u8(veorq_u8(blueChroma, vdupq_n_u8(0x80)));
        const int8x16_t dCr = vreinterpretq_s8_u8(veorq_u8(redChroma, vdupq_n_u8(0x80)));
        const uint8x8x3_t low = ConvertHalf(vget_low_u8(luma), vget_low_s8(dCb), vget_low_s8(dCr));
        const uint8x8x3_t high = ConvertHalf(vget_high_u8(luma), vget_high_s8(dCb), vget_high_s8(dCr));

        // The one chroma pair where the doubles land below the exact green:
        // its lanes are all ones, which adds -1.
        const uint8x16_t pair = vandq_u8(vceqq_u8(blueChroma, vdupq_n_u8(GREEN_BELOW_EXACT.cb)),
                                         vceqq_u8(redChroma, vdupq_n_u8(GREEN_BELOW_EXACT.cr)));
        const uint8x16_t below = vandq_u8(pair, vandq_u8(vcgeq_u8(luma, vdupq_n_u8(GREEN_BELOW_EXACT.yFirst)),
                                                         vcleq_u8(luma, vdupq_n_u8(GREEN_BELOW_EXACT.yLast))));

        uint8x16x3_t pixels;
        pixels.val[0] = vcombine_u8(low.val[0], high.val[0]);
        pixels.val[1] = vaddq_u8(vcombine_u8(low.val[1], high.val[1]), below);
        pixels.val[2] = vcombine_u8(low.val[2], high.val[2]);
        // For the last step, column is 160, so the step writes bytes 480 through 527, ending
        // exactly at ROW_BYTES.
        vst3q_u8(bgr + 3 * column, pixels);  // stores blue, green, red interleaved
    }
}

FRAME2BMP_FLATTEN void ConvertFrameNeon(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                                        std::span<std::uint8_t, FRAME_DATA_SIZE> pixels) {
    walk::ConvertFrame<ConvertRowNeon>(planes, pixels);
}

FRAME2BMP_FLATTEN void ConvertFrameInPlaceNeon(std::span<std::uint8_t, FRAME_DATA_SIZE> frame) {
    walk::ConvertFrameInPlace<ConvertRowNeon>(frame);
}

// Every arm64 processor has NEON.
bool RunsNeon() {
    return true;
}

}  // namespace

constinit const PixelKernel NEON_KERNEL{
    .name = "NEON",
    .option = "neon",
    .needs = "NEON",
    .runsHere = RunsNeon,
    .convertRow = ConvertRowNeon,
    .convertFrame = ConvertFrameNeon,
    .convertFrameInPlace = ConvertFrameInPlaceNeon,
};

}  // namespace frame2bmp

#endif
