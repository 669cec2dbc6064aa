/* The I/O floor: the least any frame-to-bitmap converter must do. One
 * buffer, one read of the frame file's 76080 bytes and one write of 76086
 * bytes to the file beside it, with no conversion at all. Built static,
 * like the program it is compared with.
 *
 *   io_floor INPUT OUTPUT
 */
#include <fcntl.h>
#include <unistd.h>

static unsigned char buffer[76086];

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    int in = open(argv[1], O_RDONLY);
    if (in < 0 || read(in, buffer, 76080) != 76080) return 1;
    close(in);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || write(out, buffer, sizeof buffer) != (ssize_t)sizeof buffer) return 1;
    return close(out) != 0;
}
