// The colour arithmetic in integers, for the vector kernels: the same bytes
// as ConvertPixel's doubles for every Y/Cb/Cr triple, from 16-bit constants
// derived here at compile time.
//
// Why integers can give the double bytes. The four coefficients are decimals
// with at most four places, so each exact value Y + dCb * 1.779,
// (Y - dCb * 0.3455) - dCr * 0.7169 and Y + dCr * 1.4075 is a multiple of
// 1/10000. ConvertPixel's doubles stay within 1e-12 of it. So where the
// exact value is not whole, it lies at least 1/10000 from every whole number
// and the double truncates as the exact value does. Where it is whole, the
// rounded double may land just below it; blue and red are whole only for
// dCb = 0 or dCr = 0, where every double operation is exact, so only green
// can differ, and FindGreenBelowExact finds where it does.
//
// Truncation and then ClampToByte give what flooring and then clamping
// give (they differ only below 0, where both give 0); Y is whole, so each
// channel is ClampToByte(Y + floor(term)), the term depending on the chroma
// samples only.
//
// The test suite checks every kernel built on these against ConvertPixel on
// all 2^24 triples.
#pragma once

#include <array>
#include <cstdint>

#include "convert/convert_pixels.h"

namespace frame2bmp::integer_colour {

// The coefficients in ten-thousandths: the very decimals ConvertPixel uses
// (dividing in double rounds to the nearest double, as the literal does).
inline constexpr int SCALE = 10000;
inline constexpr int BLUE_FROM_CB = 17790;
inline constexpr int GREEN_FROM_CB = 3455;
inline constexpr int GREEN_FROM_CR = 7169;
inline constexpr int RED_FROM_CR = 14075;
static_assert(BLUE_FROM_CB / double(SCALE) == 1.779 && GREEN_FROM_CB / double(SCALE) == 0.3455 &&
              GREEN_FROM_CR / double(SCALE) == 0.7169 && RED_FROM_CR / double(SCALE) == 1.4075);

constexpr int FloorDiv(long numerator, long denominator) {
    long quotient = numerator / denominator;
    if (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) --quotient;
    return static_cast<int>(quotient);
}

// floor(dC * coefficient) for the centred chroma sample dC = C - 128.
constexpr int ChromaTerm(int coefficient, int centred) {
    return FloorDiv(static_cast<long>(coefficient) * centred, SCALE);
}

// Green's term: floor(-(dCb * 0.3455 + dCr * 0.7169)), from -135 to 135.
constexpr int GreenTerm(int dCb, int dCr) {
    return FloorDiv(-(static_cast<long>(GREEN_FROM_CB) * dCb + static_cast<long>(GREEN_FROM_CR) * dCr), SCALE);
}

// --- Blue and red in 16-bit lanes (every vector kernel) ------------------
//
// T = floor(dC * c) is one signed multiply-high: (4 dC * M) >> 16 with
// M = round(c * 2^14), that is 29147 for blue and 23060 for red. 4 dC fits
// 16 bits, and M is fine enough: an exhaustive search over every 16-bit M
// and the 256 samples finds blue exact for M = 29147 and 29148 and red for
// 23059 to 23061, and these are the nearest. Checked below on all 256.
inline constexpr int TERM_SHIFT = 2;

constexpr int TermMultiplier(int coefficient) {
    return FloorDiv(static_cast<long>(coefficient) * (1 << (16 - TERM_SHIFT)) + SCALE / 2, SCALE);
}
inline constexpr int BLUE_MULTIPLIER = TermMultiplier(BLUE_FROM_CB);
inline constexpr int RED_MULTIPLIER = TermMultiplier(RED_FROM_CR);

// What the lanes compute: the top 16 bits of the 32-bit product.
constexpr int MultiplyHigh(int a, int b) {
    return FloorDiv(static_cast<long>(a) * b, 1 << 16);
}

constexpr bool MultiplierIsExact(int coefficient, int multiplier) {
    for (int centred = -128; centred < 128; ++centred) {
        if (MultiplyHigh(centred * (1 << TERM_SHIFT), multiplier) != ChromaTerm(coefficient, centred)) {
            return false;
        }
    }
    return multiplier <= INT16_MAX;
}
static_assert(MultiplierIsExact(BLUE_FROM_CB, BLUE_MULTIPLIER));
static_assert(MultiplierIsExact(RED_FROM_CR, RED_MULTIPLIER));

// --- Green in 16-bit lanes (every vector kernel) ---------------------------
//
// Green's term q = floor(N / 10000) with N = -(3455 dCb + 7169 dCr), which
// needs 21 bits, so it is found in two steps that each fit 16-bit lanes.
//
// The estimate. With the weighted sum w = 27 dCb + 56 dCr (3455 and 7169 are
// 128 * 27 - 1 and 128 * 56 + 1), N / 10000 is -0.0128 w give or take
// 0.0255. A rounding multiply-high, e = (2 w M + 2^15) >> 16 (pmulhrsw,
// vqrdmulh) with M = round(-0.0128 * 2^15) = -419, adds a half to it, which
// keeps e within {q, q + 1}. An exhaustive search over every 16-bit M and all
// 65,536 (Cb, Cr) pairs finds this true for M from -421 to -418 and no other;
// the tests check it again (GreenEstimate).
//
// The remainder. r = N - 10000 e lies in [-10000, 10000), so its 16 low bits
// give it exactly, and wrapping 16-bit arithmetic computes those:
// N = v - 129 w with v = 28 dCb + 55 dCr (-129 * 27 + 28 = -3455 and
// -129 * 56 + 55 = -7169). w and v are byte-weighted sums of the signed
// chroma bytes (pmaddubsw, vmull_s8), both within 16 bits. Then q is e,
// less one where r is negative.
inline constexpr int ESTIMATE_SCALE = 128;
inline constexpr int ESTIMATE_WEIGHT_CB = FloorDiv(GREEN_FROM_CB + ESTIMATE_SCALE / 2, ESTIMATE_SCALE);
inline constexpr int ESTIMATE_WEIGHT_CR = FloorDiv(GREEN_FROM_CR + ESTIMATE_SCALE / 2, ESTIMATE_SCALE);
inline constexpr int ESTIMATE_MULTIPLIER = FloorDiv(-static_cast<long>(ESTIMATE_SCALE) * (1 << 15) + SCALE / 2, SCALE);
inline constexpr int REMAINDER_FACTOR = ESTIMATE_SCALE + 1;
inline constexpr int REMAINDER_WEIGHT_CB = REMAINDER_FACTOR * ESTIMATE_WEIGHT_CB - GREEN_FROM_CB;
inline constexpr int REMAINDER_WEIGHT_CR = REMAINDER_FACTOR * ESTIMATE_WEIGHT_CR - GREEN_FROM_CR;
static_assert(ESTIMATE_WEIGHT_CB == 27 && ESTIMATE_WEIGHT_CR == 56 && ESTIMATE_MULTIPLIER == -419);
// The weights are the unsigned byte operand of pmaddubsw, and both sums stay
// within 16 bits (at most 128 * (27 + 56) and 128 * (28 + 55)).
static_assert(REMAINDER_WEIGHT_CB >= 0 && REMAINDER_WEIGHT_CB <= 255 && REMAINDER_WEIGHT_CR >= 0 &&
              REMAINDER_WEIGHT_CR <= 255);

// The rounding multiply-high of pmulhrsw and vqrdmulh.
constexpr int MultiplyHighRounding(int a, int b) {
    return FloorDiv(2L * a * b + (1 << 15), 1 << 16);
}

// What the lanes compute for the estimate; GreenTerm(dCb, dCr) or one more.
constexpr int GreenEstimate(int dCb, int dCr) {
    return MultiplyHighRounding(ESTIMATE_WEIGHT_CB * dCb + ESTIMATE_WEIGHT_CR * dCr, ESTIMATE_MULTIPLIER);
}

// --- Where the doubles land below the exact green --------------------------
//
// Green's exact value is whole where 3455 dCb + 7169 dCr is a multiple of
// 10000: for each dCb one residue of dCr modulo 10000, so at most one dCr in
// range. For those few pairs every Y is tried with ConvertPixel itself. The
// result, which the kernels rely on: one pair, Cb 30 and Cr 238, where the
// doubles give green one below the exact value for a run of Y, 95 to 173.
struct GreenBelowExact {
    int cb = -1;
    int cr = -1;
    int yFirst = -1;
    int yLast = -1;
    int pairs = 0;           // chroma pairs where any Y differs
    bool oneBelow = true;    // every difference is exactly one below
    bool contiguous = true;  // the Y that differ form one run
};

constexpr GreenBelowExact FindGreenBelowExact() {
    int inverse = 1;  // of 7169 modulo 10000
    while (static_cast<long>(GREEN_FROM_CR) * inverse % SCALE != 1) ++inverse;
    GreenBelowExact found;
    for (int dCb = -128; dCb < 128; ++dCb) {
        int dCr = static_cast<int>(((-static_cast<long>(GREEN_FROM_CB) * dCb % SCALE) * inverse % SCALE + SCALE) %
                                   SCALE);
        if (dCr >= SCALE / 2) dCr -= SCALE;
        if (dCr < -128 || dCr > 127) continue;
        const int cb = dCb + 128;
        const int cr = dCr + 128;
        bool differs = false;
        for (int y = 0; y < 256; ++y) {
            const int got = ConvertPixel(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb),
                                         static_cast<std::uint8_t>(cr))
                                .green;
            const int exact = ClampToByte(y + GreenTerm(dCb, dCr));
            if (got == exact) continue;
            if (got != exact - 1) found.oneBelow = false;
            if (!differs) {
                differs = true;
                ++found.pairs;
                found.cb = cb;
                found.cr = cr;
                found.yFirst = y;
            } else if (found.yLast != y - 1) {
                found.contiguous = false;
            }
            found.yLast = y;
        }
    }
    return found;
}
inline constexpr GreenBelowExact GREEN_BELOW_EXACT = FindGreenBelowExact();
static_assert(GREEN_BELOW_EXACT.pairs == 1 && GREEN_BELOW_EXACT.oneBelow && GREEN_BELOW_EXACT.contiguous,
              "the kernels correct green for one chroma pair over one run of Y");

}  // namespace frame2bmp::integer_colour
