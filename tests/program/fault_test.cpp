// Faults injected for real into the real program: system calls made to fail
// by strace, a file system that fills up, a file-size limit. Whatever fails,
// the right notice is shown with exit status 1, the output's name holds
// what it held before (nothing, an old file, or the frame itself when the
// output names the input), and no temporary file is left beside it.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "fixture.h"

namespace frame2bmp::testing {
namespace {

// What stands at the output's name before the run.
enum class Before {
    Nothing,
    Old,   // an old output; the answer is Yes
    Self,  // the output names the input (frame2bmp clip1.BMP); the answer is Yes
};

struct Fault {
    std::string label;
    Before before;
    std::string injection;   // strace's -e inject rule, or empty
    long long sizeLimit;     // RLIMIT_FSIZE, or -1
    bool fullFileSystem;     // the folder is a 48 KiB tmpfs
    std::string err;         // the notice about the output, after the question if any
    bool converts;
};

// Only the bitmap is named with linkat or renamed. "@made", "@bitmap" and
// "@written" stand for the openat that makes the output's file, the writev
// of the bitmap (notices are written with writev too) and the close of the
// file it went to.
const Fault FAULTS[] = {
    {"ENOSPC writing", Before::Nothing, "writev:error=ENOSPC:when=@bitmap", -1, false, "Write error: No space left on device", false},
    {"EIO closing", Before::Nothing, "close:error=EIO:when=@written", -1, false, "Write error: Input/output error", false},
    {"ENOSPC naming", Before::Nothing, "linkat:error=ENOSPC", -1, false, "Write error: No space left on device", false},
    {"EACCES making the file", Before::Nothing, "openat:error=EACCES:when=@made", -1, false,
     "Can't create file: Permission denied", false},
    {"file system full", Before::Nothing, "", -1, true, "Write error: No space left on device", false},
    {"size limit 0", Before::Nothing, "", 0, false, "Write error: File too large", false},
    {"size limit 53, inside the header", Before::Nothing, "", 53, false, "Write error: File too large", false},
    {"size limit 40000, inside the pixels", Before::Nothing, "", 40000, false, "Write error: File too large",
     false},
    {"size limit 76085, one byte short", Before::Nothing, "", 76085, false, "Write error: File too large", false},
    {"size limit 76086, just enough", Before::Nothing, "", 76086, false, "", true},
    // No unnamed files on this file system: a temporary name, then the real
    // one, taken only if it is still free.
    {"no unnamed files", Before::Nothing, "openat:error=EOPNOTSUPP:when=@made", -1, false, "", true},
    {"no unnamed files, no RENAME_NOREPLACE", Before::Nothing,
     "openat:error=EOPNOTSUPP:when=@made;renameat2:error=EINVAL", -1, false, "", true},
    {"no unnamed files, ENOSPC writing", Before::Nothing,
     "openat:error=EOPNOTSUPP:when=@made;writev:error=ENOSPC:when=@bitmap", -1, false, "Write error: No space left on device", false},
    {"no unnamed files, EIO closing", Before::Nothing,
     "openat:error=EOPNOTSUPP:when=@made;close:error=EIO:when=@written", -1, false, "Write error: Input/output error", false},

    {"old: ENOSPC writing", Before::Old, "writev:error=ENOSPC:when=@bitmap", -1, false, "Write error: No space left on device", false},
    {"old: EIO closing", Before::Old, "close:error=EIO:when=@written", -1, false, "Write error: Input/output error", false},
    {"old: ENOSPC naming", Before::Old, "linkat:error=ENOSPC", -1, false, "Write error: No space left on device", false},
    {"old: EIO renaming", Before::Old, "renameat:error=EIO", -1, false, "Write error: Input/output error", false},
    {"old: file system full", Before::Old, "", -1, true, "Write error: No space left on device", false},
    {"old: size limit 40000", Before::Old, "", 40000, false, "Write error: File too large", false},
    {"old: size limit 76085", Before::Old, "", 76085, false, "Write error: File too large", false},
    {"old: no unnamed files", Before::Old, "openat:error=EOPNOTSUPP:when=@made", -1, false, "", true},
    {"old: no unnamed files, ENOSPC writing", Before::Old,
     "openat:error=EOPNOTSUPP:when=@made;writev:error=ENOSPC:when=@bitmap", -1, false, "Write error: No space left on device", false},
    {"old: no unnamed files, EIO renaming", Before::Old,
     "openat:error=EOPNOTSUPP:when=@made;renameat:error=EIO", -1, false, "Write error: Input/output error", false},

    {"self: ENOSPC writing", Before::Self, "writev:error=ENOSPC:when=@bitmap", -1, false, "Write error: No space left on device", false},
    {"self: EIO flushing", Before::Self, "fsync:error=EIO", -1, false, "Write error: Input/output error", false},
    {"self: EIO closing", Before::Self, "close:error=EIO:when=@written", -1, false, "Write error: Input/output error", false},
    {"self: EIO renaming", Before::Self, "renameat:error=EIO", -1, false, "Write error: Input/output error", false},
    {"self: file system full", Before::Self, "", -1, true, "Write error: No space left on device", false},
    {"self: size limit 40000", Before::Self, "", 40000, false, "Write error: File too large", false},
};

// Runs the program in a copy of its folder on a small tmpfs, mounted in a
// mount namespace of its own so nothing outlives the run, then puts what
// the run left there back in the folder for the test to look at. Exit
// status 90: the tmpfs could not be mounted.
const char FULL_FILE_SYSTEM_SCRIPT[] = R"(
    folder=$1 small=$2 size=$3; shift 3
    mount -t tmpfs -o "size=$size" frame2bmp-full "$small" || exit 90
    cp -a "$folder/." "$small/" || exit 90
    cd "$small" && "$@"
    status=$?
    find "$folder" -mindepth 1 -delete && cp -a "$small/." "$folder/"
    exit $status
)";

// The ordinal among its kind of the system call `placeholder` stands for, on
// a run traced beforehand: counting from the start of the process would
// also count the calls a sanitizer's runtime makes before main.
int Ordinal(const std::string& placeholder, const std::string& log) {
    std::istringstream lines(log);
    int openats = 0, writevs = 0, closes = 0;
    std::string writtenFd;
    for (std::string line; std::getline(lines, line);) {
        const auto call = [&](const char* name) { return line.find(std::string(name) + "(") != std::string::npos; };
        if (call("openat")) {
            ++openats;
            const bool makes = line.find("O_TMPFILE") != std::string::npos ||
                               line.find("O_EXCL") != std::string::npos;
            if (placeholder == "@made" && makes) return openats;
        } else if (call("writev")) {
            ++writevs;
            if (line.find("iov_len=54}") == std::string::npos) continue;  // not the header
            if (placeholder == "@bitmap") return writevs;
            const auto open = line.find("writev(") + 7;
            writtenFd = line.substr(open, line.find(',', open) - open);
        } else if (call("close")) {
            ++closes;
            if (placeholder == "@written" && !writtenFd.empty() &&
                line.find("close(" + writtenFd + ")") != std::string::npos) {
                return closes;
            }
        }
    }
    return -1;
}

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.label;
}

class FaultTest : public ProgramTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(FaultTest, ReportsAndKeepsWhatWasThere) {
    const Fault& fault = GetParam();
    // The frame stays outside the folder, reached through a link, so that a
    // small file system has room for it; when the output names the input,
    // the frame itself stands in the folder.
    const fs::path work = At("work");
    const Bytes frame = FixtureFrame();
    const Bytes old(5000, '3');
    WriteFile(At("frame.dat"), frame);
    const std::string arg = fault.before == Before::Self ? "clip1.BMP" : "clip1.dat";
    const auto prepare = [&] {
        fs::remove_all(work);
        fs::create_directory(work);
        if (fault.before == Before::Self) {
            WriteFile(work / "clip1.BMP", frame);
        } else {
            fs::create_symlink(At("frame.dat"), work / "clip1.dat");
            if (fault.before == Before::Old) WriteFile(work / "clip1.BMP", old);
        }
    };

    RunOptions options({}, std::string(fault.before == Before::Nothing ? "" : "y\n"), work.string());
    options.fileSizeLimit = fault.sizeLimit;
    if (!fault.injection.empty()) {
        ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
        options.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot run under ptrace
        options.argv = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"};
        const std::string& rules = fault.injection;
        for (std::size_t start = 0; start <= rules.size();) {
            const std::size_t end = std::min(rules.find(';', start), rules.size());
            std::string rule = "inject=" + rules.substr(start, end - start);
            if (const auto at = rule.find('@'); at != std::string::npos) {
                prepare();
                const fs::path log = At("calls.log");
                RunOptions traced = options;
                traced.argv[4] = log.string();
                traced.argv.insert(traced.argv.end(), {"-e", "trace=openat,close,writev", FRAME2BMP_BINARY, arg});
                RunProgram(traced);
                const Bytes calls = ReadFile(log);
                const int ordinal = Ordinal(rule.substr(at), std::string(calls.begin(), calls.end()));
                ASSERT_GT(ordinal, 0) << "no " << rule.substr(at) << " in\n" << std::string(calls.begin(), calls.end());
                rule.replace(at, std::string::npos, std::to_string(ordinal));
            }
            options.argv.insert(options.argv.end(), {"-e", rule});
            start = end + 1;
        }
    }
    options.argv.insert(options.argv.end(), {FRAME2BMP_BINARY, arg});
    prepare();
    const std::vector<std::string> namesBefore = Names(work);
    if (fault.fullFileSystem) {
        // Room for what is there and 48 KiB more: not for a whole bitmap.
        fs::create_directory(At("small"));
        const std::string size = fault.before == Before::Self ? "124k" : "48k";
        options.argv.insert(options.argv.begin(), {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                                   FULL_FILE_SYSTEM_SCRIPT, "sh", work.string(),
                                                   At("small").string(), size});
    }

    const RunResult r = RunProgram(options);
    ASSERT_NE(r.exitCode, 90) << "cannot mount a tmpfs: " << r.err;
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, ExitStatusFor(r.err));
    EXPECT_EQ(r.out, "");
    const std::string prompt = fault.before == Before::Nothing ? "" : REPLACE_PROMPT;
    EXPECT_EQ(r.err, prompt + (fault.err.empty() ? "" : Line("clip1.BMP", fault.err)));

    const std::vector<std::string> namesAfter =
        fault.converts && fault.before == Before::Nothing
            ? std::vector<std::string>{"clip1.BMP", "clip1.dat"}
            : namesBefore;
    EXPECT_EQ(Names(work), namesAfter) << "a temporary file was left, or the output was removed";
    if (fault.converts) {
        EXPECT_TRUE(SameBytes(ReadFile(work / "clip1.BMP"), ExpectedBitmap()));
    } else if (fault.before == Before::Old) {
        EXPECT_TRUE(SameBytes(ReadFile(work / "clip1.BMP"), old)) << "the old file changed";
    } else if (fault.before == Before::Self) {
        EXPECT_TRUE(SameBytes(ReadFile(work / "clip1.BMP"), frame)) << "the frame was lost";
    }
    EXPECT_TRUE(SameBytes(ReadFile(At("frame.dat")), frame));
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(FAULTS),
                         [](const auto& param) {
                             std::string name;
                             for (const char c : param.param.label) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace frame2bmp::testing
