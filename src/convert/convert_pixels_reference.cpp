// The reference kernel: ConvertPixel on each sample in turn. It runs on
// every processor, and the tests hold every other kernel to its bytes.

#include "convert/convert_pixels.h"
#include "convert/convert_pixels_simd.h"
#include "convert/convert_pixels_walk.h"

namespace frame2bmp {
namespace {

// Of internal linkage, so that a position-independent build may inline it
// into the walks (ConvertRowReference itself could be replaced at link
// time).
void ConvertRow(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* bgr) {
    for (std::size_t column = 0; column < FRAME_WIDTH; ++column) {
        const BgrPixel pixel = ConvertPixel(y[column], cb[column], cr[column]);
        bgr[3 * column] = pixel.blue;
        bgr[3 * column + 1] = pixel.green;
        bgr[3 * column + 2] = pixel.red;
    }
}

FRAME2BMP_FLATTEN void ConvertFrameReference(std::span<const std::uint8_t, FRAME_DATA_SIZE> planes,
                                             std::span<std::uint8_t, FRAME_DATA_SIZE> pixels) {
    walk::ConvertFrame<ConvertRow>(planes, pixels);
}

FRAME2BMP_FLATTEN void ConvertFrameInPlaceReference(std::span<std::uint8_t, FRAME_DATA_SIZE> frame) {
    walk::ConvertFrameInPlace<ConvertRow>(frame);
}

bool Always() {
    return true;
}

}  // namespace

void ConvertRowReference(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* bgr) {
    ConvertRow(y, cb, cr, bgr);
}

constinit const PixelKernel REFERENCE_KERNEL{
    .name = "reference",
    .option = "reference",
    .needs = "",
    .runsHere = Always,
    .convertRow = ConvertRowReference,
    .convertFrame = ConvertFrameReference,
    .convertFrameInPlace = ConvertFrameInPlaceReference,
};

}  // namespace frame2bmp
