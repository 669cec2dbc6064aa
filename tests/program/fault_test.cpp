// Faults injected for real into the real program: system calls made to fail
// by strace, a file system that fills up, a file-size limit. Whatever fails,
// the right notice is shown with exit status 1, the output's name holds
// what it held before (nothing, an old file, or the frame itself when the
// output names the input), and no temporary file is left beside it.

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "fixture.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

struct Fault {
    std::string label;
    Before before = Before::Nothing;
    std::string injection{};      // strace's -e inject rules, split by ';', or empty
    long long sizeLimit = -1;     // RLIMIT_FSIZE, or -1
    bool fullFileSystem = false;  // the folder is a 48 KiB tmpfs
    std::string err{};            // the line's text after the frame, after the question if any
    bool converts = false;        // the whole bitmap stands at the name, told or not
    std::string option{};         // given before the frame, or empty
};

// Only the bitmap is named with linkat or renamed. "@made", "@bitmap" and
// "@written" stand for the openat that makes the output's file, the writev
// of the bitmap (notices are written with writev too) and the close of the
// file it went to.
const Fault FAULTS[] = {
    {.label = "ENOSPC writing",
     .injection = "writev:error=ENOSPC:when=@bitmap",
     .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "EIO closing",
     .injection = "close:error=EIO:when=@written",
     .err = "Write error on clip1.BMP: Input/output error"},
    {.label = "ENOSPC naming",
     .injection = "linkat:error=ENOSPC",
     .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "EACCES making the file",
     .injection = "openat:error=EACCES:when=@made",
     .err = "Can't create file clip1.BMP: Permission denied"},
    {.label = "file system full", .fullFileSystem = true, .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "size limit 0", .sizeLimit = 0, .err = "Write error on clip1.BMP: File too large"},
    {.label = "size limit 53, inside the header", .sizeLimit = 53, .err = "Write error on clip1.BMP: File too large"},
    {.label = "size limit 40000, inside the pixels",
     .sizeLimit = 40000,
     .err = "Write error on clip1.BMP: File too large"},
    {.label = "size limit 76085, one byte short",
     .sizeLimit = 76085,
     .err = "Write error on clip1.BMP: File too large"},
    {.label = "size limit 76086, just enough", .sizeLimit = 76086, .converts = true},
    // A kernel that links no file by its descriptor alone (before Linux
    // 6.10, without CAP_DAC_READ_SEARCH): through /proc/self/fd.
    {.label = "no links by descriptor", .injection = "linkat:error=ENOENT:when=1", .converts = true},
    // No unnamed files on this file system: a temporary name, then the real
    // one, taken only if it is still free.
    {.label = "no unnamed files", .injection = "openat:error=EOPNOTSUPP:when=@made", .converts = true},
    {.label = "no unnamed files, no RENAME_NOREPLACE",
     .injection = "openat:error=EOPNOTSUPP:when=@made;renameat2:error=EINVAL",
     .converts = true},
    {.label = "no unnamed files, ENOSPC writing",
     .injection = "openat:error=EOPNOTSUPP:when=@made;writev:error=ENOSPC:when=@bitmap",
     .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "no unnamed files, EIO closing",
     .injection = "openat:error=EOPNOTSUPP:when=@made;close:error=EIO:when=@written",
     .err = "Write error on clip1.BMP: Input/output error"},

    {.label = "old: ENOSPC writing",
     .before = Before::Old,
     .injection = "writev:error=ENOSPC:when=@bitmap",
     .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "old: EIO closing",
     .before = Before::Old,
     .injection = "close:error=EIO:when=@written",
     .err = "Write error on clip1.BMP: Input/output error"},
    {.label = "old: ENOSPC naming",
     .before = Before::Old,
     .injection = "linkat:error=ENOSPC",
     .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "old: EIO renaming",
     .before = Before::Old,
     .injection = "renameat:error=EIO",
     .err = "Write error on clip1.BMP: Input/output error"},
    {.label = "old: file system full",
     .before = Before::Old,
     .fullFileSystem = true,
     .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "old: size limit 40000",
     .before = Before::Old,
     .sizeLimit = 40000,
     .err = "Write error on clip1.BMP: File too large"},
    {.label = "old: size limit 76085",
     .before = Before::Old,
     .sizeLimit = 76085,
     .err = "Write error on clip1.BMP: File too large"},
    {.label = "old: no unnamed files",
     .before = Before::Old,
     .injection = "openat:error=EOPNOTSUPP:when=@made",
     .converts = true},
    // statx refused (a filter on system calls, as older containers had): the new
    // file's status comes from fstat.
    {.label = "old: no statx", .before = Before::Old, .injection = "statx:error=EPERM", .converts = true},
    {.label = "old: no unnamed files, no statx",
     .before = Before::Old,
     .injection = "openat:error=EOPNOTSUPP:when=@made;statx:error=EPERM",
     .converts = true},
    {.label = "old: no unnamed files, ENOSPC writing",
     .before = Before::Old,
     .injection = "openat:error=EOPNOTSUPP:when=@made;writev:error=ENOSPC:when=@bitmap",
     .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "old: no unnamed files, EIO renaming",
     .before = Before::Old,
     .injection = "openat:error=EOPNOTSUPP:when=@made;renameat:error=EIO",
     .err = "Write error on clip1.BMP: Input/output error"},

    {.label = "self: ENOSPC writing",
     .before = Before::Self,
     .injection = "writev:error=ENOSPC:when=@bitmap",
     .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "self: EIO flushing",
     .before = Before::Self,
     .injection = "fdatasync:error=EIO",
     .err = "Write error on clip1.BMP: Input/output error"},
    // A replacement's data is on disk before it takes the old file's name.
    {.label = "old: EIO flushing",
     .before = Before::Old,
     .injection = "fdatasync:error=EIO",
     .err = "Write error on clip1.BMP: Input/output error"},
    // --sync: a new bitmap's data too, and then its name.
    {.label = "sync: EIO flushing the data",
     .injection = "fdatasync:error=EIO",
     .err = "Write error on clip1.BMP: Input/output error",
     .option = "--sync"},
    {.label = "sync: EIO flushing the folder",
     .injection = "fsync:error=EIO",
     .err = "Write error on clip1.BMP: written, but may not be on disk: Input/output error",
     .converts = true,
     .option = "--sync"},
    {.label = "sync: no unnamed files, EIO flushing the data",
     .injection = "openat:error=EOPNOTSUPP:when=@made;fdatasync:error=EIO",
     .err = "Write error on clip1.BMP: Input/output error",
     .option = "--sync"},
    {.label = "sync: old, EIO flushing the folder",
     .before = Before::Old,
     .injection = "fsync:error=EIO",
     .err = "Write error on clip1.BMP: written, but may not be on disk: Input/output error",
     .converts = true,
     .option = "--sync"},
    {.label = "self: EIO closing",
     .before = Before::Self,
     .injection = "close:error=EIO:when=@written",
     .err = "Write error on clip1.BMP: Input/output error"},
    {.label = "self: EIO renaming",
     .before = Before::Self,
     .injection = "renameat:error=EIO",
     .err = "Write error on clip1.BMP: Input/output error"},
    {.label = "self: file system full",
     .before = Before::Self,
     .fullFileSystem = true,
     .err = "Write error on clip1.BMP: No space left on device"},
    {.label = "self: size limit 40000",
     .before = Before::Self,
     .sizeLimit = 40000,
     .err = "Write error on clip1.BMP: File too large"},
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
// also count the calls a sanitizer's runtime makes before main. The last
// such call: where a bitmap stands, a run first makes a file that meets the
// taken name, then, once asked, the one that replaces it.
int Ordinal(const std::string& placeholder, const std::vector<CallSite>& sites) {
    std::string writtenFd;
    int ordinal = -1;
    for (const CallSite& site : sites) {
        const std::string& line = site.shown;
        if (site.call == "openat") {
            const bool makes = line.find("O_TMPFILE") != std::string::npos || line.find("O_EXCL") != std::string::npos;
            if (placeholder == "@made" && makes) ordinal = site.n;
        } else if (site.call == "writev") {
            if (line.find("iov_len=54}") == std::string::npos) continue;  // not the header
            if (placeholder == "@bitmap") ordinal = site.n;
            const auto open = line.find('(') + 1;
            writtenFd = line.substr(open, line.find(',', open) - open);
        } else if (site.call == "close") {
            if (placeholder == "@written" && !writtenFd.empty() && line.starts_with("close(" + writtenFd + ")")) {
                ordinal = site.n;
                writtenFd.clear();
            }
        }
    }
    return ordinal;
}

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.label;
}

class FaultTest : public ProgramTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(FaultTest, ReportsAndKeepsWhatWasThere) {
    const Fault& fault = GetParam();
    if (UNDER_EMULATOR && !fault.injection.empty()) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    if (UNDER_EMULATOR && fault.fullFileSystem) {
        GTEST_SKIP() << "the mount namespace's " << SHELL_UNDER_EMULATOR;
    }
    // The frame stays outside the folder, reached through a link, so that a
    // small file system has room for it; when the output names the input,
    // the frame itself stands in the folder.
    const fs::path work = At("work");
    const Bytes frame = FixtureFrame();
    WriteFile(At("frame.dat"), frame);
    const std::string arg = fault.before == Before::Self ? "clip1.BMP" : "clip1.dat";
    const auto prepare = [&] {
        fs::remove_all(work);
        fs::create_directory(work);
        if (fault.before == Before::Self) {
            WriteFile(work / "clip1.BMP", frame);
        } else {
            fs::create_symlink(At("frame.dat"), work / "clip1.dat");
            if (fault.before == Before::Old) WriteFile(work / "clip1.BMP", OLD_OUTPUT);
        }
    };

    RunOptions options({}, std::string(fault.before == Before::Nothing ? "" : "y\n"), work.string());
    options.terminalInput = fault.before != Before::Nothing;
    options.fileSizeLimit = fault.sizeLimit;
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer's runtime writes half a megabyte of its own in TMPDIR
    // as the program starts, where a size limit of 0 would end it; with no
    // such folder it writes none.
    options.environment.push_back("TMPDIR=/nonexistent/frame2bmp");
#endif
    options.argv = {FRAME2BMP_BINARY, arg};
    if (!fault.option.empty()) options.argv.insert(options.argv.begin() + 1, fault.option);
    if (!fault.injection.empty()) {
        ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
        // A placeholder is counted on a run with the rules before it.
        std::vector<std::string> rules;
        const std::string& injection = fault.injection;
        for (std::size_t start = 0; start <= injection.size();) {
            const std::size_t end = std::min(injection.find(';', start), injection.size());
            std::string rule = "inject=" + injection.substr(start, end - start);
            if (const auto at = rule.find('@'); at != std::string::npos) {
                prepare();
                const std::vector<CallSite> sites = CallSites(options, {}, rules);
                const int ordinal = Ordinal(rule.substr(at), sites);
                std::string shown;
                for (const CallSite& site : sites) shown += site.shown + "\n";
                ASSERT_GT(ordinal, 0) << "no " << rule.substr(at) << " in\n" << shown;
                rule.replace(at, std::string::npos, std::to_string(ordinal));
            }
            rules.push_back(rule);
            start = end + 1;
        }
        options = UnderStrace(options, rules);
    }
    prepare();
    const std::vector<std::string> namesBefore = Names(work);
    if (fault.fullFileSystem) {
        // Room for what is there and 48 KiB more: not for a whole bitmap.
        fs::create_directory(At("small"));
        const std::string size = fault.before == Before::Nothing ? "48k" : "124k";
        options.argv.insert(options.argv.begin(), {"/usr/bin/unshare", "-m", "/bin/sh", "-c", FULL_FILE_SYSTEM_SCRIPT,
                                                   "sh", work.string(), At("small").string(), size});
    }

    const RunResult r = RunProgram(options);
    ASSERT_NE(r.exitCode, 90) << "cannot mount a tmpfs: " << r.err;
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, ExitStatusFor(r.err));
    EXPECT_EQ(r.out, "");
    const std::string prompt = fault.before == Before::Nothing ? "" : Prompt(arg);
    EXPECT_EQ(r.err, prompt + (fault.err.empty() ? "" : Line(arg, fault.err)));

    const std::vector<std::string> namesAfter = fault.converts && fault.before == Before::Nothing
                                                    ? std::vector<std::string>{"clip1.BMP", "clip1.dat"}
                                                    : namesBefore;
    EXPECT_EQ(Names(work), namesAfter) << "a temporary file was left, or the output was removed";
    if (fault.converts) {
        EXPECT_TRUE(SameBytes(ReadFile(work / "clip1.BMP"), ExpectedBitmap()));
    } else if (fault.before == Before::Old) {
        EXPECT_TRUE(SameBytes(ReadFile(work / "clip1.BMP"), OLD_OUTPUT)) << "the old file changed";
    } else if (fault.before == Before::Self) {
        EXPECT_TRUE(SameBytes(ReadFile(work / "clip1.BMP"), frame)) << "the frame was lost";
    }
    EXPECT_TRUE(SameBytes(ReadFile(At("frame.dat")), frame));
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(FAULTS), [](const auto& param) {
    std::string name;
    for (const char c : param.param.label) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
});

// Each notice's reason is the error of the call that failed, not one made
// up after it.
TEST_F(ProgramTest, ReasonsAreThoseOfTheCallThatFailed) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    WriteFile(At("clip1.dat"), FixtureFrame());
    RunOptions options{{FRAME2BMP_BINARY, "clip1.dat"}, std::nullopt, dir_.string()};
    // The calls on the frame, found by what they do: the look at it once
    // opened, and the first read after (a build linked dynamically makes
    // calls of both kinds before).
    const std::vector<CallSite> sites = CallSites(options);
    fs::remove(At("clip1.BMP"));
    std::string look;
    std::string read;
    bool opened = false;
    for (const CallSite& site : sites) {
        opened |= site.call == "openat" && site.shown.find("\"clip1.dat\"") != std::string::npos;
        if (!opened) continue;
        if (look.empty() && (site.call == "newfstatat" || site.call == "fstat")) {
            look = site.call + ":error=EIO:when=" + std::to_string(site.n);
        }
        if (read.empty() && site.call == "read") read = "read:error=EIO:when=" + std::to_string(site.n);
    }
    ASSERT_FALSE(look.empty() || read.empty()) << "the frame's calls were not found";
    const struct {
        std::string rule;
        std::string err;
    } cases[] = {
        {"inject=" + look, "Can't open file: Input/output error"},
        {"inject=" + read, "Read error: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const RunResult r = RunProgram(UnderStrace(options, {c.rule}));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, Line("clip1.dat", c.err));
        EXPECT_FALSE(fs::exists(At("clip1.BMP")));
    }
}

// A temporary that cannot be removed (a rename and an unlink refused, as
// in a folder that turned append-only) is named by a path usable from where
// the run started: the output's folder joined to its name, beside the
// frame or in the -o folder.
TEST_F(ProgramTest, ATemporaryLeftBehindIsNamedByItsPath) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    const struct {
        std::vector<std::string> args;
        std::string output;  // as the line names it
    } cases[] = {
        {{"-f", "frames/clip1.dat"}, "frames/clip1.BMP"},
        {{"-f", "-o", "bitmaps", "frames/clip1.dat"}, "bitmaps/clip1.BMP"},
        {{"-f", "clip1.dat"}, "clip1.BMP"},
    };
    fs::create_directories(At("frames"));
    fs::create_directories(At("bitmaps"));
    WriteFile(At("frames/clip1.dat"), FixtureFrame());
    WriteFile(At("clip1.dat"), FixtureFrame());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        WriteFile(At(c.output), OLD_OUTPUT);
        std::vector<std::string> argv = {FRAME2BMP_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = RunProgram(
            UnderStrace(RunOptions(argv, std::nullopt, dir_.string()),
                        {"inject=renameat,renameat2:error=EIO", "inject=unlink,unlinkat:error=EPERM"}));
        EXPECT_EQ(r.exitCode, 1);
        const std::string said = "frame2bmp: " + c.args.back() + ": Write error on " + c.output +
                                 ": Input/output error; left behind: ";
        ASSERT_TRUE(r.err.starts_with(said)) << r.err;
        const std::string left = r.err.substr(said.size(), r.err.size() - said.size() - 1);
        const std::string folder = c.output.substr(0, c.output.rfind('/') + 1);
        EXPECT_TRUE(left.starts_with(folder + ".clip1.BMP.frame2bmp-")) << left;
        EXPECT_TRUE(fs::is_regular_file(At(left))) << left << " is not there from where the run started";
        fs::remove(At(left));
        EXPECT_TRUE(SameBytes(ReadFile(At(c.output)), OLD_OUTPUT));
    }
}

}  // namespace
}  // namespace frame2bmp::testing
