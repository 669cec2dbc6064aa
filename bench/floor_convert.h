/* What a converting floor does to each frame, between its read and its
 * write, as frame2bmp does it: the program's own kernel (the fastest this
 * processor runs, or the one FRAME2BMP_KERNEL names) converts the planes in
 * place, and the 54 header bytes go first in one writev with the pixels.
 *
 * Built without FLOOR_CONVERTS, the same floor converts nothing and writes
 * the frame's bytes as they are read: the plain floor, where the kernel's
 * own cost shows as the difference between the two. */
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Chooses the kernel as frame2bmp does; 0, or -1 (and a line on standard
 * error) when FRAME2BMP_KERNEL names none this processor runs. */
int FloorChooseKernel(void);
/* The frame's 76032 plane bytes, turned into the bitmap's pixels. */
void FloorConvertInPlace(unsigned char* planes);
/* The 54 bytes every bitmap of frame2bmp's begins with. */
extern const unsigned char* const FloorBitmapHeader;

#ifdef __cplusplus
}
#endif

#ifndef __cplusplus
/* `frame` holds the first 76080 bytes of a frame file (48 header bytes,
 * then the planes), just read: with FLOOR_CONVERTS, its planes become the
 * bitmap's pixels. */
static inline void FloorConvertFrame(unsigned char* frame) {
#ifdef FLOOR_CONVERTS
    FloorConvertInPlace(frame + 48);
#else
    (void)frame;
#endif
}

/* The 76086 bytes of the bitmap of `frame` (after FloorConvertFrame)
 * written to `out`: 0, or -1. */
static inline int FloorWriteFrame(int out, const unsigned char* frame) {
#ifdef FLOOR_CONVERTS
    struct iovec pieces[2] = {{(void*)FloorBitmapHeader, 54}, {(void*)(frame + 48), 76032}};
    return writev(out, pieces, 2) == 76086 ? 0 : -1;
#else
    /* The plain floor's buffer has 6 bytes to spare after the frame. */
    return write(out, frame, 76086) == 76086 ? 0 : -1;
#endif
}

/* Chooses the kernel once, before the first frame: 0, or -1. */
static inline int FloorStart(void) {
#ifdef FLOOR_CONVERTS
    return FloorChooseKernel();
#else
    return 0;
#endif
}
#endif
