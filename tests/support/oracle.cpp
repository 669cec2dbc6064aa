/*
 * Works out the bitmap a frame must give without the program's code: ExactBgr converts one sample
 * in integer ten-thousandths, ProgramBgr bends that to the program's double rounding, and BitmapOf
 * walks the three planes bottom-up behind the fixed header.
 */
#include "oracle.h"

namespace frame2bmp::testing {

std::array<std::uint8_t, 3> ExactBgr(int y, int cb, int cr) {
    const auto byte = [](long tenThousandths) {
        // Integer division truncates toward zero before the clamp; with Y 255 and Cb 255, blue is
        // 2550000 + 127 * 17790 = 4809330, so 480, clamped to 255.
        const long v = tenThousandths / 10000;
        return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    const long dCb = cb - 128;
    const long dCr = cr - 128;
    return {byte(y * 10000L + dCb * 17790), byte(y * 10000L - dCb * 3455 - dCr * 7169), byte(y * 10000L + dCr * 14075)};
}

std::array<std::uint8_t, 3> ProgramBgr(int y, int cb, int cr) {
    std::array<std::uint8_t, 3> bgr = ExactBgr(y, cb, cr);
    // The only case where the program's result differs: green one lower.
    if (cb == 30 && cr == 238 && y >= 95 && y <= 173) --bgr[1];
    return bgr;
}

std::vector<std::uint8_t> BitmapOf(const std::uint8_t* planes) {
    std::vector<std::uint8_t> bitmap(BITMAP_HEADER.begin(), BITMAP_HEADER.end());
    // The last row goes first because the bitmap is bottom-up; 176 * 3 = 528 bytes a row is
    // already a multiple of four, so no row padding is written.
    for (int row = HEIGHT - 1; row >= 0; --row) {
        for (int column = 0; column < WIDTH; ++column) {
            const int at = row * WIDTH + column;
            // The caller must supply 3 * PLANE bytes: Y, then Cb, then Cr.
            const auto bgr = ProgramBgr(planes[at], planes[PLANE + at], planes[2 * PLANE + at]);
            bitmap.insert(bitmap.end(), bgr.begin(), bgr.end());
        }
    }
    return bitmap;
}

const std::array<std::uint8_t, 54> BITMAP_HEADER = {'B',  'M',  0x36, 0x29, 0x01, 0x00,        // 76086 bytes in all
                                                    0,    0,    0,    0,                       // reserved
                                                    54,   0,    0,    0,                       // pixels at 54
                                                    40,   0,    0,    0,                       // info header size
                                                    176,  0,    0,    0,    144,  0,    0, 0,  // 176 x 144, bottom-up
                                                    1,    0,    24,   0,                       // one plane, 24 bits
                                                    0,    0,    0,    0,                       // BI_RGB
                                                    0x00, 0x29, 0x01, 0x00,                    // 76032 pixel bytes
                                                    0xC4, 0x0E, 0,    0,    0xC4, 0x0E, 0, 0,  // 3780 pixels per metre
                                                    0,    0,    0,    0,    0,    0,    0, 0};

}  // namespace frame2bmp::testing
