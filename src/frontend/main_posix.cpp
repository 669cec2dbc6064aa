// The program's entry on POSIX systems: a command-line tool. Options come
// first; each argument after them is one frame file, its path exactly as
// the shell gave it, converted in order, each a whole run of its own.

#include <getopt.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

#include "frontend/batch.h"
#include "frontend/run.h"
#include "platform/notices_posix.h"
#include "platform/text.h"
#include "platform/write_all_posix.h"

namespace {

using frame2bmp::ConvertOutcome;

// What the exit status tells a script.
constexpr int EXIT_ALL_DONE = 0;     // every file converted, kept or skipped
constexpr int EXIT_SOME_FAILED = 1;  // some file got a failure notice
constexpr int EXIT_USAGE = 2;        // an unknown option, a missing value, no file

constexpr std::string_view USAGE_LINE =
    "Usage: frame2bmp [-fncv] [-j N] [-o DIR] [--gui] [--] FRAME... (frame2bmp --help for more)\n";

constexpr std::string_view HELP =
    "Usage: frame2bmp [OPTION]... [--] FRAME...\n"
    "Convert each raw 176x144 Y/Cb/Cr frame into a 24-bit Windows bitmap beside\n"
    "it, named with the extension .BMP. An existing file is replaced only after\n"
    "y or yes, read as one line from standard input.\n"
    "\n"
    "  -f, --force           replace existing bitmaps without asking\n"
    "  -n, --no-clobber      keep existing bitmaps without asking\n"
    "  -c, --stdout          write the bitmaps to standard output, one after\n"
    "                        the other, instead of to files\n"
    "  -o, --output-dir=DIR  write the bitmaps into DIR instead of beside\n"
    "                        their frames\n"
    "  -v, --verbose         say which bitmaps were written or kept\n"
    "  -j, --jobs=N          convert on N threads (default: one per processor)\n"
    "      --gui             show failures and the question as message boxes\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "  --                    every argument after it is a file\n"
    "\n"
    "A FRAME of - is standard input; its bitmap goes to standard output.\n"
    "Of -f and -n the last one given counts. Notices are lines on standard\n"
    "error: frame2bmp: FILE: TEXT, with the reason after a colon.\n"
    "\n"
    "Exit status: 0 when every frame was converted, kept or skipped, 1 when\n"
    "any file failed, 2 for a usage error.\n"
    "Full documentation: man frame2bmp\n";

constexpr std::string_view VERSION = "frame2bmp " FRAME2BMP_VERSION "\n";

// How standard input and output are named in notices.
constexpr char STANDARD_INPUT[] = "(standard input)";
constexpr char STANDARD_OUTPUT[] = "(standard output)";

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

bool WriteToStandardOutput(frame2bmp::Blocks bitmap) {
    return frame2bmp::WriteAll(STDOUT_FILENO, bitmap);
}

// A usage error: what was wrong, then how to ask for help.
int Usage(std::string_view problem, std::string_view what) {
    frame2bmp::WriteProgramLine({problem, what, "\n", USAGE_LINE});
    return EXIT_USAGE;
}

struct Settings {
    frame2bmp::PathOptions options;
    bool toStandardOutput = false;  // -c
    unsigned jobs = 0;              // -j; 0: one per processor
};

// A number of threads: 1 to 1024, in decimal. 0 when it is not one.
unsigned JobsIn(std::string_view text) {
    unsigned jobs = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || jobs > 1024) return 0;
        jobs = jobs * 10 + static_cast<unsigned>(c - '0');
    }
    return jobs <= 1024 ? jobs : 0;
}

// One argument, one conversion: `-` is standard input, converted to
// standard output; with -c every bitmap goes there.
ConvertOutcome ConvertArgument(const char* argument, const Settings& settings) {
    const std::string_view path = argument;
    if (path == "-" || settings.toStandardOutput) {
        frame2bmp::ConvertOptions options = settings.options.convert;
        options.writeBitmap = WriteToStandardOutput;
        if (path == "-") options.input = STDIN_FILENO;
        const ConvertOutcome outcome =
            frame2bmp::ConvertFrame(path == "-" ? STANDARD_INPUT : argument, STANDARD_OUTPUT, options);
        frame2bmp::ReportOutcome(outcome, STANDARD_OUTPUT, settings.options.verbose);
        return outcome;
    }
    frame2bmp::LoadEncodingFor(path);
    return frame2bmp::ConvertPath(path, settings.options);
}

}  // namespace

int main(int argc, char** argv) {
    KeepStandardDescriptorsTaken();
    // A reader gone from standard error, or a file-size limit, must end in a
    // notice and an exit status, not in a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    enum { GUI = 256 };
    static const option LONG_OPTIONS[] = {
        {"force", no_argument, nullptr, 'f'},
        {"no-clobber", no_argument, nullptr, 'n'},
        {"stdout", no_argument, nullptr, 'c'},
        {"output-dir", required_argument, nullptr, 'o'},
        {"verbose", no_argument, nullptr, 'v'},
        {"jobs", required_argument, nullptr, 'j'},
        {"gui", no_argument, nullptr, GUI},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    Settings settings;
    settings.options.convert.skipOwnBitmaps = true;
    bool gui = false;
    // '+': the first file ends the options. ':': a missing value is told
    // apart from an unknown option. The messages are the program's own.
    opterr = 0;
    for (int option; (option = getopt_long(argc, argv, "+:fnco:vj:hV", LONG_OPTIONS, nullptr)) != -1;) {
        switch (option) {
            case 'f':
                settings.options.convert.replace = frame2bmp::ReplacePolicy::Force;
                break;
            case 'n':
                settings.options.convert.replace = frame2bmp::ReplacePolicy::Keep;
                break;
            case 'c':
                settings.toStandardOutput = true;
                break;
            case 'o':
                if (optarg[0] == '\0') return Usage("-o, --output-dir: an empty folder name", "");
                settings.options.outputFolder = optarg;
                break;
            case 'v':
                settings.options.verbose = true;
                break;
            case 'j':
                settings.jobs = JobsIn(optarg);
                if (settings.jobs == 0) return Usage("-j, --jobs: not a number of threads from 1 to 1024: ", optarg);
                break;
            case GUI:
                gui = true;
                break;
            case 'h':
            case 'V':
                return frame2bmp::WriteText(STDOUT_FILENO, option == 'h' ? HELP : VERSION) ? EXIT_ALL_DONE
                                                                              : EXIT_SOME_FAILED;
            case ':':
                return Usage("a value is needed for ", argv[optind - 1]);
            default: {
                // optopt: 0 for an unknown long option; otherwise the
                // letter of a short one (which may sit inside a bundle), or
                // of a long one given a value it does not take.
                const std::string_view given = argv[optind - 1];
                if (optopt == 0) return Usage("unknown option ", given);
                if (given.starts_with("--") && given.find('=') != std::string_view::npos) {
                    return Usage("no value is taken by ", given.substr(0, given.find('=')));
                }
                const char letter[] = {'-', static_cast<char>(optopt), '\0'};
                return Usage("unknown option ", letter);
            }
        }
    }
    if (optind >= argc) return Usage("no frame file given", "");
    if (settings.toStandardOutput && !settings.options.outputFolder.empty()) {
        return Usage("-c and -o exclude each other", "");
    }

    // Frames and bitmaps are bytes for programs, never typed on or shown
    // by a terminal: refused, as gzip refuses, before anything is read.
    bool fromStandardInput = false;
    for (int i = optind; i < argc; ++i) fromStandardInput |= std::string_view(argv[i]) == "-";
    if ((settings.toStandardOutput || fromStandardInput) && isatty(STDOUT_FILENO)) {
        frame2bmp::WriteProgramLine({"bitmaps are not written to a terminal; redirect standard output\n"});
        return EXIT_SOME_FAILED;
    }
    if (fromStandardInput && isatty(STDIN_FILENO)) {
        frame2bmp::WriteProgramLine({"frames are not read from a terminal; redirect standard input\n"});
        return EXIT_SOME_FAILED;
    }

    if (gui) frame2bmp::UseMessageBoxes();
    const bool severalFiles = argc - optind > 1;
    // Files to files, without boxes: on worker threads. Standard input and
    // output are one stream each, and boxes come one at a time.
    const bool threadable = severalFiles && !gui && !settings.toStandardOutput && !fromStandardInput;
    const unsigned jobs =
        !threadable ? 1 : settings.jobs != 0 ? settings.jobs : frame2bmp::UsableProcessors();
    if (jobs > 1) {
        for (int i = optind; i < argc; ++i) frame2bmp::LoadEncodingFor(argv[i]);
        const std::span<char* const> paths(argv + optind, static_cast<std::size_t>(argc - optind));
        return frame2bmp::ConvertPaths(paths, settings.options, jobs) ? EXIT_SOME_FAILED : EXIT_ALL_DONE;
    }
    int status = EXIT_ALL_DONE;
    for (int i = optind; i < argc; ++i) {
        if (gui && severalFiles) frame2bmp::IntroduceNoticesWith(argv[i]);
        if (ConvertArgument(argv[i], settings) == ConvertOutcome::Failed) status = EXIT_SOME_FAILED;
    }
    return status;
}
