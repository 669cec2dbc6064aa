/*
 * Checks that the bitmap header template the converter starts from equals, byte for byte, the
 * oracle's fixed 54-byte header.
 */
#include "convert/frame_format.h"

#include <gtest/gtest.h>

#include "oracle.h"

#include <cstdint>
#include <vector>

namespace frame2bmp {
namespace {

TEST(BitmapHeader, IsTheFixed54Bytes) {
    // Both are copied into vectors, so the two can be compared as one value.
    EXPECT_EQ(std::vector<std::uint8_t>(BitmapHeaderTemplate.begin(), BitmapHeaderTemplate.end()),
              std::vector<std::uint8_t>(testing::BITMAP_HEADER.begin(), testing::BITMAP_HEADER.end()));
}

}  // namespace
}  // namespace frame2bmp
