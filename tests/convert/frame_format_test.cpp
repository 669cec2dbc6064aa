#include "convert/frame_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace frame2bmp {
namespace {

TEST(BitmapHeader, IsTheFixed54Bytes) {
    const std::uint8_t expected[54] = {
        'B', 'M', 0x36, 0x29, 0x01, 0x00,  // 76086
        0, 0, 0, 0,                        // reserved
        54, 0, 0, 0,                       // pixels at 54
        40, 0, 0, 0,                       // info header size
        176, 0, 0, 0, 144, 0, 0, 0,        // 176 x 144, bottom-up
        1, 0, 24, 0,                       // one plane, 24 bits
        0, 0, 0, 0,                        // BI_RGB
        0x00, 0x29, 0x01, 0x00,            // 76032 pixel bytes
        0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0,  // 3780 pixels per metre
        0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(BitmapHeaderTemplate.begin(), BitmapHeaderTemplate.end()),
              std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
}

}  // namespace
}  // namespace frame2bmp
