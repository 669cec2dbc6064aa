// The converting floors' link to the program's conversion library: the
// kernel chosen as frame2bmp chooses it, and the frame converted by the same
// call the program makes (floor_convert.h).
#include "floor_convert.h"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "convert/convert_pixels.h"
#include "convert/frame_format.h"

extern "C" {

const unsigned char* const FloorBitmapHeader = frame2bmp::BitmapHeaderTemplate.data();

int FloorChooseKernel(void) {
    const char* kernel = std::getenv("FRAME2BMP_KERNEL");
    if (kernel == nullptr || kernel[0] == '\0') return 0;
    if (frame2bmp::ChoosePixelKernel(kernel).result == frame2bmp::KernelChoice::Chosen) return 0;
    std::fprintf(stderr, "converting floor: FRAME2BMP_KERNEL=%s: no such kernel here\n", kernel);
    return -1;
}

void FloorConvertInPlace(unsigned char* planes) {
    frame2bmp::ConvertPixelsInPlace(
        std::span<std::uint8_t, frame2bmp::FRAME_DATA_SIZE>(planes, frame2bmp::FRAME_DATA_SIZE));
}

}  // extern "C"
