// The program's entry on POSIX systems: a command-line tool. Each argument
// is one frame file, converted in order, each a whole run of its own.

#include <clocale>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include "frontend/run.h"
#include "platform/notices.h"
#include "platform/write_all_posix.h"

namespace {

// What the exit status tells a script.
constexpr int EXIT_ALL_DONE = 0;     // every file converted, or kept at the user's word
constexpr int EXIT_SOME_FAILED = 1;  // some file got a failure notice
constexpr int EXIT_USAGE = 2;        // no file given

constexpr std::string_view USAGE_LINE =
    "Usage: frame2bmp FRAME... (frame2bmp --help for more)\n";

constexpr std::string_view HELP =
    "Usage: frame2bmp [--] FRAME...\n"
    "Convert each raw 176x144 Y/Cb/Cr frame into a 24-bit Windows bitmap beside\n"
    "it, with the extension .BMP. An existing file is replaced only after y or\n"
    "yes, read as one line from standard input.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         every argument after it is a file, even --help\n"
    "\n"
    "Exit status: 0 when every frame was converted or its old bitmap kept at\n"
    "your answer, 1 when any file failed, 2 when no file was given.\n"
    "Full documentation: man frame2bmp\n";

constexpr std::string_view VERSION = "frame2bmp " FRAME2BMP_VERSION "\n";

// With standard input, output or error closed, the next file opened would
// take its number, and a notice could land in the bitmap. Park /dev/null
// there. One poll looks at all three: a closed one comes back POLLNVAL.
void KeepStandardDescriptorsTaken() {
    pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (poll(standard, 3, 0) < 0) return;
    for (const pollfd& descriptor : standard) {
        if ((descriptor.revents & POLLNVAL) == 0) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor.fd) {
            dup2(opened, descriptor.fd);
            close(opened);
        }
    }
}

// False when not all of it could be written.
bool WriteAll(int fd, std::string_view text) {
    return frame2bmp::WriteAll(fd, {{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}});
}

bool HasNonAsciiByte(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    KeepStandardDescriptorsTaken();
    // A reader gone from standard error, or a file-size limit, must end in a
    // notice and an exit status, not in a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    int first = 1;
    if (argc > 1) {
        const std::string_view option = argv[1];
        if (option == "--help" || option == "--version") {
            return WriteAll(STDOUT_FILENO, option == "--help" ? HELP : VERSION) ? EXIT_ALL_DONE
                                                                                 : EXIT_SOME_FAILED;
        }
        if (option == "--") first = 2;
    }
    if (first >= argc) {
        WriteAll(STDERR_FILENO, USAGE_LINE);
        return EXIT_USAGE;
    }

    const bool severalFiles = argc - first > 1;
    bool localeLoaded = false;
    int status = EXIT_ALL_DONE;
    for (int i = first; i < argc; ++i) {
        const std::string_view path = frame2bmp::PathOfArgumentText(argv[i]);
        // Path names are scanned in the user's encoding; ASCII is the same in
        // all of them, so the locale is loaded only for a path with other
        // bytes, and once.
        if (!localeLoaded && HasNonAsciiByte(path)) {
            std::setlocale(LC_CTYPE, "");
            localeLoaded = true;
        }
        if (severalFiles) frame2bmp::IntroduceNoticesWith(path);
        if (frame2bmp::ConvertPath(path) == frame2bmp::ConvertOutcome::Failed) {
            status = EXIT_SOME_FAILED;
        }
    }
    return status;
}
