/* The I/O floor of a batch: what any converter of many frames in one
 * process must at least do. For each frame file named on the command line,
 * reads its 76080 bytes into one buffer and writes 76086 bytes from that
 * buffer to a new file beside it, the extension replaced by ".BMP", with no
 * conversion at all. Built static, like the program it is compared with.
 *
 * With --unnamed, each output is made as frame2bmp makes a new one, safe
 * from a torn file: written without a name in its folder (O_TMPFILE), then
 * linked to its name. That is the floor of a converter that never leaves
 * a partial file, and shows what the safe creation itself costs.
 *
 *   io_floor_batch [--unnamed] FRAME...
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static unsigned char buffer[76086];
static char output[4096];
static char folder[4096];

/* Writes the buffer to a new file at `output`: created and named at once, or
 * (unnamed) written first and named after. */
static int WriteOutput(int unnamed, size_t folderLength) {
    if (!unnamed) {
        int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || write(out, buffer, sizeof buffer) != (ssize_t)sizeof buffer) return -1;
        return close(out);
    }
    memcpy(folder, output, folderLength);
    strcpy(folder + folderLength, folderLength == 0 ? "." : "");
    int out = open(folder, O_TMPFILE | O_WRONLY, 0666);
    if (out < 0 || write(out, buffer, sizeof buffer) != (ssize_t)sizeof buffer) return -1;
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", out);
    if (linkat(AT_FDCWD, self, AT_FDCWD, output, AT_SYMLINK_FOLLOW) != 0) return -1;
    return close(out);
}

int main(int argc, char** argv) {
    const int unnamed = argc > 1 && strcmp(argv[1], "--unnamed") == 0;
    for (int i = 1 + unnamed; i < argc; ++i) {
        const char* input = argv[i];
        const char* slash = strrchr(input, '/');
        const char* dot = strrchr(input, '.');
        size_t stem = dot != NULL && (slash == NULL || dot > slash) ? (size_t)(dot - input) : strlen(input);
        if (stem + sizeof ".BMP" > sizeof output) return 1;
        memcpy(output, input, stem);
        memcpy(output + stem, ".BMP", sizeof ".BMP");

        int in = open(input, O_RDONLY);
        if (in < 0 || read(in, buffer, 76080) != 76080) return 1;
        close(in);
        if (WriteOutput(unnamed, slash == NULL ? 0 : (size_t)(slash - input) + 1) != 0) return 1;
    }
    return 0;
}
