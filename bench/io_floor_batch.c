/* The I/O floor of a batch: what any converter of many frames in one
 * process must at least do. For each frame file named on the command line,
 * reads its 76080 bytes into one buffer and writes 76086 bytes from that
 * buffer to a new file beside it, the extension replaced by ".BMP", with no
 * conversion at all. Built static, like the program it is compared with.
 *
 *   io_floor_batch FRAME...
 */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

static unsigned char buffer[76086];
static char output[4096];

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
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
        int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || write(out, buffer, sizeof buffer) != (ssize_t)sizeof buffer) return 1;
        if (close(out) != 0) return 1;
    }
    return 0;
}
