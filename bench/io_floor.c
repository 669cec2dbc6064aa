/* The I/O floor: the least any frame-to-bitmap converter must do. One
 * buffer, one read of the frame file's 76080 bytes and one write of 76086
 * bytes to the file beside it, with no conversion at all. Built static,
 * like the program it is compared with.
 *
 * With --unnamed the bitmap is made as frame2bmp makes a new one, never a
 * torn file: written without a name in its folder (O_TMPFILE), then linked
 * to its name. With --replace it replaces an existing file as an atomic
 * replacement must: written under a temporary name beside it, closed, and
 * renamed over the old one. With --replace-flushed it does the same with the
 * new file's data flushed (fdatasync) before the rename, as a replacement
 * that must survive a power cut does.
 *
 * Built as io_floor_converting (FLOOR_CONVERTS, floor_convert.h), it also
 * does the program's own work between the read and the write: the planes
 * converted in place by frame2bmp's kernel, the header and the pixels
 * written by one writev. That floor is what the program's runs are held to;
 * this one shows what the kernel itself costs.
 *
 *   io_floor[_converting] [--unnamed | --replace | --replace-flushed] INPUT OUTPUT
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "floor_convert.h"
#include "floor_link.h"

static unsigned char buffer[76086];

int main(int argc, char** argv) {
    const int unnamed = argc == 4 && strcmp(argv[1], "--unnamed") == 0;
    const int flushed = argc == 4 && strcmp(argv[1], "--replace-flushed") == 0;
    const int replace = flushed || (argc == 4 && strcmp(argv[1], "--replace") == 0);
    if (argc != 3 + (unnamed || replace)) return 2;
    const char* input = argv[argc - 2];
    const char* output = argv[argc - 1];
    if (FloorStart() != 0) return 2;
    int in = open(input, O_RDONLY);
    if (in < 0 || read(in, buffer, 76080) != 76080) return 1;
    close(in);
    FloorConvertFrame(buffer);
    if (unnamed) {
        char folder[4096];
        const char* slash = strrchr(output, '/');
        snprintf(folder, sizeof folder, "%.*s", slash == NULL ? 1 : (int)(slash - output + 1),
                 slash == NULL ? "." : output);
        int out = open(folder, O_TMPFILE | O_WRONLY, 0666);
        if (out < 0 || FloorWriteFrame(out, buffer) != 0) return 1;
        if (LinkUnnamed(out, output) != 0) return 1;
        return close(out) != 0;
    }
    if (replace) {
        char temporary[4096];
        snprintf(temporary, sizeof temporary, "%s.floor-tmp", output);
        int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (out < 0 || FloorWriteFrame(out, buffer) != 0 ||
            (flushed && fdatasync(out) != 0) || close(out) != 0) {
            return 1;
        }
        return rename(temporary, output) != 0;
    }
    int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || FloorWriteFrame(out, buffer) != 0) return 1;
    return close(out) != 0;
}
