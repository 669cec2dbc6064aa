#include "convert/frame_format.h"

namespace frame2bmp {
namespace {

// Windows bitmap fields are little-endian whatever the host is.
constexpr void PutLe16(std::array<std::uint8_t, BITMAP_HEADER_SIZE>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void PutLe32(std::array<std::uint8_t, BITMAP_HEADER_SIZE>& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

constexpr std::array<std::uint8_t, BITMAP_HEADER_SIZE> MakeBitmapHeader() {
    std::array<std::uint8_t, BITMAP_HEADER_SIZE> h{};
    // BITMAPFILEHEADER
    h[0] = 'B';  // bfType "BM"
    h[1] = 'M';
    PutLe32(h, 2, BITMAP_FILE_SIZE);     // bfSize: the whole file
    PutLe16(h, 6, 0);                    // bfReserved1
    PutLe16(h, 8, 0);                    // bfReserved2
    PutLe32(h, 10, BITMAP_HEADER_SIZE);  // bfOffBits: pixels follow the headers
    // BITMAPINFOHEADER
    PutLe32(h, 14, 40);               // biSize
    PutLe32(h, 18, FRAME_WIDTH);      // biWidth
    PutLe32(h, 22, FRAME_HEIGHT);     // biHeight, positive: rows stored bottom-up
    PutLe16(h, 26, 1);                // biPlanes
    PutLe16(h, 28, 24);               // biBitCount: 8 bits each of B, G, R
    PutLe32(h, 30, 0);                // biCompression: BI_RGB
    PutLe32(h, 34, FRAME_DATA_SIZE);  // biSizeImage
    PutLe32(h, 38, 3780);             // biXPelsPerMeter (96 dpi)
    PutLe32(h, 42, 3780);             // biYPelsPerMeter
    PutLe32(h, 46, 0);                // biClrUsed: no colour table
    PutLe32(h, 50, 0);                // biClrImportant
    return h;
}

}  // namespace

const std::array<std::uint8_t, BITMAP_HEADER_SIZE> BitmapHeaderTemplate = MakeBitmapHeader();

}  // namespace frame2bmp
