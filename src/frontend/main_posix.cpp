// The program's entry on POSIX systems: a command-line tool. Options come
// first; each argument after them is one frame file, its path exactly as
// the shell gave it, converted in order, each a whole run of its own.

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/convert_pixels.h"
#include "frontend/clean_posix.h"
#include "frontend/driver.h"
#include "frontend/texts.h"
#include "platform/notices.h"
#include "platform/notices_posix.h"
#include "platform/text.h"
#include "platform/write_all_posix.h"
#include "run/convert_frame.h"

namespace {

// What the exit status tells a script.
constexpr int EXIT_ALL_DONE = 0;     // every frame converted, skipped as a bitmap, or kept by -n
constexpr int EXIT_SOME_FAILED = 1;  // some file failed, or was not replaced without -n, or -o's folder
constexpr int EXIT_USAGE = 2;        // an unknown option, a missing value, no file

constexpr std::string_view USAGE_LINE =
    "Usage: frame2bmp [-fncv] [-j N] [-o DIR] [--sync] [--gui] [--] FRAME... (frame2bmp --help for more)\n"
    "       frame2bmp --clean [-v] [--] FOLDER...\n";

constexpr std::string_view HELP =
    "Usage: frame2bmp [OPTION]... [--] FRAME...\n"
    "  or:  frame2bmp --clean [-v] [--] FOLDER...\n"
    "Convert each raw 176x144 Y/Cb/Cr frame into a 24-bit Windows bitmap beside\n"
    "it, named with the extension .BMP. An existing file is replaced only after\n"
    "y or yes typed at the terminal; when standard input is not a terminal\n"
    "nothing is asked and the file stays, unless -f.\n"
    "\n"
    "  -f, --force           replace existing bitmaps without asking\n"
    "  -n, --no-clobber      keep existing bitmaps without asking\n"
    "  -c, --stdout          write the bitmaps to standard output, one after\n"
    "                        the other, instead of to files\n"
    "  -o, --output-dir=DIR  write the bitmaps into DIR (made if missing)\n"
    "                        instead of beside their frames\n"
    "  -v, --verbose         say which bitmaps were written or kept, and sum up\n"
    "  -j, --jobs=N          convert on N threads (default: one per processor)\n"
    "      --sync            have every bitmap on disk, name and all, before the\n"
    "                        run ends (slower: before deleting the frames, or\n"
    "                        at the end of a cluster task); without it, only a\n"
    "                        replaced file is flushed first, and a new bitmap\n"
    "                        reaches the disk when the system writes it out\n"
    "      --gui             show failures and the question as message boxes\n"
    "      --clean           remove from each FOLDER the hidden temporary files\n"
    "                        (.NAME.BMP.frame2bmp-XXXXXX) that runs which died\n"
    "                        left there (killed, a power cut, a lost node); a\n"
    "                        running conversion's are never touched\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "  --                    every argument after it is a file\n"
    "\n"
    "Options come before the files. A FRAME of - is standard input; its bitmap\n"
    "goes to standard output. Of -f and -n the last one given counts. Notices\n"
    "are lines on standard error: frame2bmp: FRAME: TEXT, with the reason\n"
    "after a colon.\n"
    "\n"
    "Exit status: 0 when every frame was converted, skipped as a bitmap or\n"
    "kept by -n; 1 when any file failed or was not replaced, or the -o folder\n"
    "could not be made; 2 for a usage error. With --clean: 0 when every\n"
    "temporary found was removed or is a running conversion's, 1 otherwise.\n"
    "Full documentation: man frame2bmp\n";

constexpr std::string_view VERSION = "frame2bmp " FRAME2BMP_VERSION "\n";

// With standard input, output or error closed, the next file opened would
// take its number, and a notice could land in the bitmap. Park /dev/null
// there. One poll looks at all three: a closed one comes back POLLNVAL.
// Whether standard output was closed: a bitmap meant for it is then not
// written to the /dev/null parked there, but fails as a write to a closed
// descriptor would.
bool KeepStandardDescriptorsTaken() {
    pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (poll(standard, 3, 0) < 0) return false;
    for (const pollfd& descriptor : standard) {
        if ((descriptor.revents & POLLNVAL) == 0) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor.fd) {
            dup2(opened, descriptor.fd);
            close(opened);
        }
    }
    return (standard[1].revents & POLLNVAL) != 0;
}

frame2bmp::SystemError WriteToStandardOutput(frame2bmp::Blocks bitmap) {
    return frame2bmp::WriteAll(STDOUT_FILENO, bitmap) ? frame2bmp::SystemError{} : frame2bmp::LastError();
}

// With --sync where standard output is a file: each bitmap's data on disk
// before it is reported. A pipe or a terminal holds nothing a disk could
// lose.
frame2bmp::SystemError WriteToStandardOutputDurably(frame2bmp::Blocks bitmap) {
    if (const frame2bmp::SystemError error = WriteToStandardOutput(bitmap)) return error;
    return fdatasync(STDOUT_FILENO) == 0 ? frame2bmp::SystemError{} : frame2bmp::LastError();
}

frame2bmp::SystemError WriteToClosedStandardOutput(frame2bmp::Blocks) {
    return {EBADF};
}

// A usage error: what was wrong, then how to ask for help.
int Usage(std::string_view problem, std::string_view what) {
    frame2bmp::WriteProgramLine({problem, what, "\n", USAGE_LINE});
    return EXIT_USAGE;
}

// An unknown option that is also a file's name, as a file manager or a
// careless glob passes "-dash.dat": the line says how to convert it, as rm
// does for a file named like an option.
int UnknownOption(std::string_view option, const char* argument) {
    struct stat entry;
    if (lstat(argument, &entry) != 0) return Usage("unknown option ", option);
    frame2bmp::NoticeLine line;
    line.Text("frame2bmp: unknown option ").Text(option).Text(" (the file ").ShellWord(argument);
    line.Text(" converts as frame2bmp -- ").ShellWord(argument).Text(", or ./").ShellWord(argument).Text(")\n");
    line.Text(USAGE_LINE).Write();
    return EXIT_USAGE;
}

// A number of threads: 1 to 1024, in decimal. 0 when it is not one.
unsigned JobsIn(std::string_view text) {
    unsigned jobs = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || jobs > 1024) return 0;
        jobs = jobs * 10 + static_cast<unsigned>(c - '0');
    }
    return jobs <= 1024 ? jobs : 0;
}

// Makes the folder -o names, and its parents, as mkdir -p does, each with
// the mode 0777 less the umask. 0, or the error that stopped it; `made`
// tells whether the folder itself was made.
[[gnu::noinline]] int MakeFolder(std::string_view folder, bool& made) {
    made = false;
    char path[PATH_MAX];
    if (folder.size() >= sizeof path) return ENAMETOOLONG;
    std::memcpy(path, folder.data(), folder.size());
    path[folder.size()] = '\0';
    struct stat status {};
    if (stat(path, &status) == 0) return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    for (std::size_t end = 1; end <= folder.size(); ++end) {
        if (end < folder.size() && path[end] != '/') continue;
        const char kept = path[end];
        path[end] = '\0';
        const bool ok = mkdir(path, 0777) == 0 || errno == EEXIST;
        path[end] = kept;
        if (!ok) return errno;
    }
    if (stat(path, &status) != 0) return errno;
    made = true;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

// The folder -o names, made if missing (said with -v); false, said, when it
// cannot be.
[[gnu::noinline]] bool MakeOutputFolder(std::string_view folder, bool verbose) {
    bool made = false;
    const int error = MakeFolder(folder, made);
    frame2bmp::NoticeLine line;
    if (error != 0) {
        line.Text("frame2bmp: -o, --output-dir: ").Quoted(folder).Text(": ").Text(std::strerror(error)).Text("\n");
        line.Write();
        return false;
    }
    if (made && verbose) line.Text("frame2bmp: made folder ").Quoted(folder).Text("\n").Write();
    return true;
}

// A long option given by a prefix that begins more than one: getopt tells
// it as an unknown one; the names it could be are more use.
[[gnu::noinline]] bool Ambiguous(std::string_view given, const option* options) {
    if (!given.starts_with("--")) return false;
    // No substr (docs/internals.md, "Rules of the code").
    const std::string_view name(given.data() + 2, std::min(given.find('='), given.size()) - 2);
    int matches = 0;
    for (const option* each = options; each->name != nullptr; ++each) {
        if (std::string_view(each->name).starts_with(name)) ++matches;
    }
    if (matches < 2) return false;
    frame2bmp::NoticeLine line;
    line.Text("frame2bmp: option --").Quoted(name).Text(" is ambiguous:");
    const char* separator = " ";
    for (const option* each = options; each->name != nullptr; ++each) {
        if (!std::string_view(each->name).starts_with(name)) continue;
        line.Text(separator).Text("--").Text(each->name);
        separator = " or ";
    }
    line.Text("\n").Text(USAGE_LINE).Write();
    return true;
}

// FRAME2BMP_KERNEL=reference, avx2, avx512 or neon runs that kernel rather
// than the fastest this processor has (as libjpeg-turbo's JSIMD_FORCE* do),
// for tests and bug reports. An unknown name, or a kernel this processor
// cannot run, is refused with one line (false: exit status 2) before
// anything is read or converted. Empty, the variable is unset.
[[gnu::noinline]] bool UseKernel(const char* kernel) {
    const frame2bmp::KernelChoice choice = frame2bmp::ChoosePixelKernel(kernel);
    if (choice.result == frame2bmp::KernelChoice::Chosen) return true;
    frame2bmp::NoticeLine line;
    line.Text("frame2bmp: FRAME2BMP_KERNEL=").Quoted(kernel).Text(": ");
    if (choice.result == frame2bmp::KernelChoice::Unknown) {
        line.Text("no such kernel (reference, avx2, avx512 or neon)\n").Write();
    } else {
        line.Text("this processor lacks ").Text(choice.lacking).Text("\n").Write();
    }
    return false;
}

// In lines that fit the narrowest box: the helper would break longer ones
// wherever they reach its width.
constexpr std::string_view GUI_USAGE =
    "frame2bmp converts raw 176x144 Y/Cb/Cr frames\n"
    "into Windows bitmaps.\n\n"
    "Open a frame file with frame2bmp from your file\n"
    "manager (Open With), and its bitmap appears\n"
    "beside it, named with the extension .BMP.\n\n"
    "In a terminal: frame2bmp FRAME...";

// What the options ask for.
struct CommandLine {
    frame2bmp::DriverSettings settings;
    unsigned jobs = 0;  // -j; 0: one per processor
    bool clean = false;
    bool converting = false;  // an option that only a conversion takes
};

enum { GUI = 256, SYNC, CLEAN };
constexpr option LONG_OPTIONS[] = {
    {"force", no_argument, nullptr, 'f'},   {"no-clobber", no_argument, nullptr, 'n'},
    {"stdout", no_argument, nullptr, 'c'},  {"output-dir", required_argument, nullptr, 'o'},
    {"verbose", no_argument, nullptr, 'v'}, {"jobs", required_argument, nullptr, 'j'},
    {"gui", no_argument, nullptr, GUI},     {"sync", no_argument, nullptr, SYNC},
    {"clean", no_argument, nullptr, CLEAN}, {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0},
};

// An option getopt could not take, read from `argv[reading]`: the usage
// error it is.
int OptionRefused(int option, char** argv, int reading) {
    if (option == ':') return Usage("a value is needed for ", argv[optind - 1]);
    // optopt: 0 for an unknown or ambiguous long option; otherwise the
    // letter of a short one (which may sit inside a bundle), or of a long one
    // given a value it does not take.
    const std::string_view given = argv[optind - 1];
    if (optopt == 0 && Ambiguous(given, LONG_OPTIONS)) return EXIT_USAGE;
    if (optopt == 0) return UnknownOption(given, argv[reading]);
    if (given.starts_with("--") && given.find('=') != std::string_view::npos) {
        return Usage("no value is taken by ", {given.data(), given.find('=')});
    }
    const char letter[] = {'-', static_cast<char>(optopt), '\0'};
    return UnknownOption(letter, argv[reading]);
}

// Takes one option getopt read; an exit status where the run ends with it.
std::optional<int> TakeOption(int option, CommandLine& line) {
    frame2bmp::DriverSettings& settings = line.settings;
    line.converting = line.converting || (option != 'v' && option != CLEAN);
    switch (option) {
        case 'f':
            settings.options.policy.replace = frame2bmp::ReplacePolicy::Force;
            break;
        case 'n':
            settings.options.policy.replace = frame2bmp::ReplacePolicy::Keep;
            break;
        case 'c':
            settings.streams.bitmapsToOutput = true;
            break;
        case 'o':
            if (optarg[0] == '\0') return Usage("-o, --output-dir: an empty folder name", "");
            settings.options.outputFolder = optarg;
            break;
        case 'v':
            settings.presenter.verbose = true;
            break;
        case 'j':
            line.jobs = JobsIn(optarg);
            if (line.jobs == 0) return Usage("-j, --jobs: not a number of threads from 1 to 1024: ", optarg);
            break;
        case GUI:
            settings.presenter.boxes = true;
            break;
        case SYNC:
            settings.options.policy.sync = true;
            break;
        case CLEAN:
            line.clean = true;
            break;
        case 'h':
        case 'V':
            return frame2bmp::WriteText(STDOUT_FILENO, option == 'h' ? HELP : VERSION) ? EXIT_ALL_DONE
                                                                                       : EXIT_SOME_FAILED;
        default:
            return std::nullopt;
    }
    return std::nullopt;
}

// Reads the options, which come first: the first file ends them. An exit
// status where the run ends with them (--help, --version, a usage error).
std::optional<int> ReadOptions(int argc, char** argv, CommandLine& line) {
    // ':': a missing value is told apart from an unknown option. The
    // messages are the program's own.
    opterr = 0;
    // The argument getopt reads: a bundle's letters all come from one.
    for (int option, reading = optind; (option = getopt_long(argc, argv, "+:fnco:vj:hV", LONG_OPTIONS, nullptr)) != -1;
         reading = optind) {
        if (option == ':' || option == '?') return OptionRefused(option, argv, reading);
        if (const std::optional<int> ended = TakeOption(option, line)) return ended;
    }
    return std::nullopt;
}

// Frames and bitmaps are bytes for programs, never typed on or shown by a
// terminal: refused, as gzip refuses, before anything is read. Then standard
// input and output are described for the run where it uses them. An exit
// status where the run ends here.
std::optional<int> UseStandardStreams(std::span<char* const> paths, bool standardOutputClosed,
                                      frame2bmp::DriverSettings& settings) {
    bool fromStandardInput = false;
    for (const char* path : paths) fromStandardInput |= std::string_view(path) == "-";
    const bool toStandardOutput = settings.streams.bitmapsToOutput || fromStandardInput;
    if (toStandardOutput && !standardOutputClosed && isatty(STDOUT_FILENO)) {
        frame2bmp::WriteProgramLine({frame2bmp::TEXT_NO_TERMINAL_BITMAPS, frame2bmp::TEXT_REDIRECT_OUTPUT, "\n"});
        return EXIT_SOME_FAILED;
    }
    if (fromStandardInput && settings.presenter.terminal) {
        frame2bmp::WriteProgramLine({frame2bmp::TEXT_NO_TERMINAL_FRAMES, frame2bmp::TEXT_REDIRECT_INPUT, "\n"});
        return EXIT_SOME_FAILED;
    }
    if (fromStandardInput) settings.streams.input = frame2bmp::DescribeInput(STDIN_FILENO);
    if (toStandardOutput) {
        const frame2bmp::InputFile output = frame2bmp::DescribeInput(STDOUT_FILENO);
        const bool durable = settings.options.policy.sync && !standardOutputClosed && output.size >= 0;
        settings.streams.writeOutput = standardOutputClosed ? WriteToClosedStandardOutput
                                       : durable            ? WriteToStandardOutputDurably
                                                            : WriteToStandardOutput;
        // Only a file can be a frame too.
        if (!standardOutputClosed && output.size >= 0) settings.streams.output = output.identity;
    }
    return std::nullopt;
}

// With no file: a usage error. Started from a desktop with no file, the line
// would go where nobody looks: a box says how to use it.
int NoFileGiven(const frame2bmp::DriverSettings& settings) {
    if (settings.presenter.boxes && frame2bmp::ShowNotice(GUI_USAGE) != frame2bmp::BoxAnswer::NotShown) {
        return EXIT_USAGE;
    }
    return Usage("no frame file given", "");
}

// frame2bmp --clean [-v] FOLDER...
int Clean(const CommandLine& line, std::span<char* const> folders) {
    if (line.converting) return Usage("--clean takes no option but -v", "");
    if (folders.empty()) return Usage("no folder given", "");
    return frame2bmp::CleanFolders(folders, line.settings.presenter.verbose) ? EXIT_ALL_DONE : EXIT_SOME_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    const bool standardOutputClosed = KeepStandardDescriptorsTaken();
    // A reader gone from standard error, or a file-size limit, must end in a
    // notice and an exit status, not in a signal. (The signals that end a run
    // first remove the temporaries it holds: platform/temporaries_posix.h.)
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    if (const char* kernel = std::getenv("FRAME2BMP_KERNEL"); kernel != nullptr && kernel[0] != '\0') {
        if (!UseKernel(kernel)) return EXIT_USAGE;
    }
    CommandLine line;
    frame2bmp::DriverSettings& settings = line.settings;
    settings.options.policy.skipBitmaps = true;
    // The one answer to whether standard input is a terminal, for every
    // part of the run that asks.
    settings.presenter.terminal = isatty(STDIN_FILENO) != 0;
    if (const std::optional<int> ended = ReadOptions(argc, argv, line)) return *ended;
    const std::span<char* const> paths(argv + optind, static_cast<std::size_t>(argc - optind));
    if (line.clean) return Clean(line, paths);
    if (paths.empty()) return NoFileGiven(settings);
    if (settings.streams.bitmapsToOutput && !settings.options.outputFolder.empty()) {
        return Usage("-c and -o exclude each other", "");
    }
    if (const std::optional<int> ended = UseStandardStreams(paths, standardOutputClosed, settings)) return *ended;

    // A folder that cannot be made fails as a file that cannot be: no
    // bitmap could be written.
    if (!settings.options.outputFolder.empty() &&
        !MakeOutputFolder(settings.options.outputFolder, settings.presenter.verbose)) {
        return EXIT_SOME_FAILED;
    }

    // Every path's encoding is loaded before any thread reads one.
    for (const char* path : paths) frame2bmp::LoadEncodingFor(path);
    // Files to files, without boxes: on worker threads. Standard input and
    // output are one stream each, and boxes come one at a time.
    const bool threadable = paths.size() > 1 && !settings.presenter.boxes && !settings.streams.writeOutput;
    settings.jobs = !threadable ? 1 : line.jobs != 0 ? line.jobs : frame2bmp::UsableProcessors();
    const frame2bmp::Tally tally = frame2bmp::ConvertFiles(paths, settings);
    return tally.files == paths.size() && tally.AllDone() ? EXIT_ALL_DONE : EXIT_SOME_FAILED;
}
