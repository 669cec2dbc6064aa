// The program as scripts, xargs, cron and cluster jobs run it: nothing waits
// for an answer that nobody will type, nothing hangs on an input, every file
// not converted shows in the exit status, and nothing is left behind by a
// signal or overwritten within one run.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <thread>

#include "fixture.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

// A second frame, unlike the fixture, so that which one a bitmap came from
// shows: every sample shifted.
Bytes OtherFrame() {
    Bytes frame = FixtureFrame();
    for (std::size_t i = 48; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(frame[i] + 77);
    return frame;
}

// "f3.dat" and the like. (Built by append: GCC 12 warns wrongly of
// "f" + std::to_string(i).)
std::string Numbered(const char* prefix, int number, const char* suffix = "") {
    return std::string(prefix).append(std::to_string(number)).append(suffix);
}

TEST_F(ProgramTest, UnattendedRunsNeverWaitAndSayWhatStands) {
    WriteFile(At("answers"), Bytes{'y', '\n', 'y', '\n'});
    struct Case {
        std::string label;
        std::optional<std::string> input{};
        std::string inputFile{};
        bool leftOpen = false;
        ControllingTerminal session = ControllingTerminal::Inherited;
    };
    const Case cases[] = {
        {.label = "a pipe that says yes", .input = "y\ny\n"},
        {.label = "a file that says yes", .inputFile = At("answers").string()},
        {.label = "closed"},
        {.label = "/dev/null", .inputFile = "/dev/null"},
        {.label = "a pipe nobody writes to or closes", .input = "", .leftOpen = true},
        {.label = "no controlling terminal", .input = "y\n", .session = ControllingTerminal::None},
    };
    struct Policy {
        std::vector<std::string> options;
        int status;
        std::string err;
        bool replaced;
    };
    const Policy policies[] = {
        {{}, 1, NotReplaced("old.dat", "old.BMP"), false},
        {{"-n"}, 0, "", false},
        {{"-f"}, 0, "", true},
    };
    const Bytes bitmap = ExpectedBitmap();
    for (const Case& c : cases) {
        for (const Policy& p : policies) {
            SCOPED_TRACE(c.label + (p.options.empty() ? "" : ", " + p.options[0]));
            for (const char* name : {"new.dat", "old.dat"}) WriteFile(At(name), FixtureFrame());
            fs::remove(At("new.BMP"));
            WriteFile(At("old.BMP"), OLD_OUTPUT);
            RunOptions options{p.options, c.input};
            options.argv.insert(options.argv.end(), {"new.dat", "old.dat"});
            options.inputFile = c.inputFile;
            options.inputLeftOpen = c.leftOpen;
            options.controllingTerminal = c.session;
            options.timeoutSeconds = 10;
            const RunResult r = Run(options, p.status);
            EXPECT_EQ(r.err, p.err);
            EXPECT_TRUE(SameBytes(ReadFile(At("new.BMP")), bitmap));
            EXPECT_TRUE(SameBytes(ReadFile(At("old.BMP")), p.replaced ? bitmap : OLD_OUTPUT));
        }
    }
    // Nothing of the answers was read.
    EXPECT_EQ(ReadFile(At("answers")), (Bytes{'y', '\n', 'y', '\n'}));
}

// A script's loop over a list: every line of the list is a file, none is
// eaten as an answer, and each run that keeps a bitmap says so in its status.
TEST_F(ProgramTest, WhileReadLoopsRunOncePerLine) {
    if (UNDER_EMULATOR) GTEST_SKIP() << SHELL_UNDER_EMULATOR;
    std::string list;
    for (int i = 0; i < 6; ++i) {
        const std::string name = Numbered("f", i);
        WriteFile(At(name + ".dat"), FixtureFrame());
        WriteFile(At(name + ".BMP"), OLD_OUTPUT);
        list += name + ".dat\n";
    }
    list += "y\n";  // a line that would once have been taken for Yes
    WriteFile(At("list"), Bytes(list.begin(), list.end()));
    const RunResult r = RunProgram(
        {{"/bin/sh", "-c", "while read -r f; do \"$0\" \"$f\"; echo \"$f $?\"; done <list", FRAME2BMP_BINARY},
         std::nullopt,
         dir_.string()});
    std::string statuses;
    for (int i = 0; i < 6; ++i) statuses += Numbered("f", i, ".dat 1\n");
    EXPECT_EQ(r.out, statuses + "y 1\n");
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(SameBytes(ReadFile(At(Numbered("f", i, ".BMP"))), OLD_OUTPUT));
    }
}

// Bitmaps meant for standard output: a closed one is a write error, not
// the /dev/null parked there; the frame's own file is refused untouched.
TEST_F(ProgramTest, StandardOutputThatCannotTakeTheBitmap) {
    const Bytes frame = FixtureFrame();
    WriteFile(At("clip1.dat"), frame);
    const std::string closed = "Write error on (standard output): Bad file descriptor";
    {
        RunOptions options{{"-c", "clip1.dat"}};
        options.outputClosed = true;
        EXPECT_EQ(Run(options, 1).err, Line("clip1.dat", closed));
    }
    {
        RunOptions options{{"-"}, std::string(frame.begin(), frame.end())};
        options.outputClosed = true;
        EXPECT_EQ(Run(options, 1).err, Line("(standard input)", closed));
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-c", "clip1.dat"},
                                                 std::vector<std::string>{"-"}}) {
        SCOPED_TRACE(args[0]);
        RunOptions options{args, std::nullopt};
        options.outputFile = At("clip1.dat").string();
        if (args[0] == "-") options.inputFile = At("clip1.dat").string();
        const std::string frameName = args[0] == "-" ? "(standard input)" : "clip1.dat";
        EXPECT_EQ(Run(options, 1).err,
                  Line(frameName, "Can't create file (standard output): input file is output file"));
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.dat")), frame));
    }
}

// Frames that name each other's bitmaps: the first one's bitmap stays, the
// later one fails naming it, whatever -f says and whatever the threads.
TEST_F(ProgramTest, ARunNeverOverwritesItsOwnBitmap) {
    fs::create_directories(At("x"));
    fs::create_directories(At("y"));
    WriteFile(At("x/a.dat"), FixtureFrame());
    WriteFile(At("y/a.dat"), OtherFrame());
    WriteFile(At("b"), FixtureFrame());
    WriteFile(At("b.dat"), OtherFrame());
    WriteFile(At("c.dat"), FixtureFrame());
    const Bytes first = ExpectedBitmap();
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("-j " + jobs);
        fs::remove_all(At("out"));
        fs::remove(At("b.BMP"));
        const RunResult r = Run({"-f", "-j", jobs, "-o", "out", "x/a.dat", "c.dat", "y/a.dat", "./x//a.dat"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, Line("y/a.dat", "Can't create file out/a.BMP: written from x/a.dat in this run") +
                             Line("./x//a.dat", "Can't create file out/a.BMP: written from x/a.dat in this run"));
        EXPECT_TRUE(SameBytes(ReadFile(At("out/a.BMP")), first));
        EXPECT_TRUE(SameBytes(ReadFile(At("out/c.BMP")), first));

        EXPECT_EQ(Run({"-f", "-j", jobs, "b", "b.dat"}).err,
                  Line("b.dat", "Can't create file b.BMP: written from b in this run"));
        EXPECT_TRUE(SameBytes(ReadFile(At("b.BMP")), first));
    }
    // Not within one run: a second run replaces as -f says.
    EXPECT_EQ(Run({"-f", "b.dat"}).err, "");
    EXPECT_FALSE(SameBytes(ReadFile(At("b.BMP")), first));
}

// The same with the later frame spelt another way to the same folder: a
// step back, the absolute path, a link to the folder, a bind mount of it.
// What stands at the name is the earlier frame's bitmap, whatever the
// spelling, on one thread or several (with frames between, so that threads
// run side by side).
TEST_F(ProgramTest, NoOtherSpellingOverwritesABitmapOfTheRun) {
    fs::create_directory(At("x"));
    fs::create_directory_symlink(".", At("lnk"));
    WriteFile(At("a.dat"), FixtureFrame());
    WriteFile(At("a.raw"), OtherFrame());
    for (const char* between : {"f1.dat", "f2.dat", "f3.dat"}) WriteFile(At(between), OtherFrame());
    fs::create_directory(At("bound"));
    const bool bound = mount(dir_.c_str(), At("bound").c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Taken away however the test ends, before its folder is removed.
    const struct Unmount {
        bool bound;
        fs::path at;
        ~Unmount() {
            if (bound) {
                EXPECT_EQ(umount(at.c_str()), 0) << std::strerror(errno);
            }
        }
    } unmount{bound, At("bound")};
    if (!bound) std::cout << "No bind mount here (" << std::strerror(errno) << "): the other spellings only\n";
    std::vector<std::string> spellings = {"x/../a.raw", dir_.string() + "/a.raw", "lnk/a.raw"};
    if (bound) spellings.push_back("bound/a.raw");
    for (const std::string& spelling : spellings) {
        const std::string output = spelling.substr(0, spelling.size() - 3) + "BMP";
        for (const std::vector<std::string>& jobs :
             {std::vector<std::string>{"-j", "1"}, {"-j", "4"}, std::vector<std::string>{}}) {
            SCOPED_TRACE(spelling + (jobs.empty() ? ", default -j" : ", -j " + jobs[1]));
            fs::remove(At("a.BMP"));
            std::vector<std::string> args = {"-f"};
            args.insert(args.end(), jobs.begin(), jobs.end());
            args.insert(args.end(), {"a.dat", "f1.dat", "f2.dat", "f3.dat", spelling});
            const RunResult r = Run(args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, Line(spelling, "Can't create file " + output + ": written from a.dat in this run"));
            EXPECT_TRUE(SameBytes(ReadFile(At("a.BMP")), ExpectedBitmap()));
        }
    }
}

TEST_F(ProgramTest, OutputFolderIsMadeWhenMissing) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Run({"-v", "-o", "new/deeper", "clip1.dat"}).err,
              "frame2bmp: made folder new/deeper\n" + Line("clip1.dat", "written new/deeper/clip1.BMP"));
    EXPECT_TRUE(SameBytes(ReadFile(At("new/deeper/clip1.BMP")), ExpectedBitmap()));
    for (const char* folder : {"new", "new/deeper"}) {
        EXPECT_EQ(fs::status(At(folder)).permissions(), fs::perms(0777 & ~mask)) << folder;
    }
    // An existing folder is said nothing about.
    EXPECT_EQ(Run({"-v", "-f", "-o", "new/deeper", "clip1.dat"}).err,
              Line("clip1.dat", "written new/deeper/clip1.BMP"));
    // A folder that is a file, or cannot be made: one line, nothing
    // converted, and the status of a failure to create, not of a usage error.
    EXPECT_EQ(Run(RunOptions{{"-o", "clip1.dat", "clip1.dat"}}, 1).err,
              "frame2bmp: -o, --output-dir: clip1.dat: Not a directory\n");
    EXPECT_EQ(Run(RunOptions{{"-o", "clip1.dat/x", "clip1.dat"}}, 1).err,
              "frame2bmp: -o, --output-dir: clip1.dat/x: Not a directory\n");
}

// An input that would block an open or a read without end: a FIFO that
// nobody writes to, alone or in a batch, never holds the run.
TEST_F(ProgramTest, InputsThatCannotHang) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    ASSERT_EQ(mkfifo(At("fifo.dat").c_str(), 0600), 0);
    const std::string noWriter = Line("fifo.dat", "Read error: 0 bytes, too short for a frame");
    for (const std::string jobs : {"1", "2"}) {
        SCOPED_TRACE("-j " + jobs);
        fs::remove(At("clip1.BMP"));
        RunOptions options{{"-j", jobs, "fifo.dat", "clip1.dat"}};
        options.timeoutSeconds = 10;
        EXPECT_EQ(Run(options, 1).err, noWriter);
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), ExpectedBitmap()));
        EXPECT_FALSE(fs::exists(At("fifo.BMP")));
    }
    // A FIFO with a live writer converts: the writer is there before the
    // run starts (opened read-write, which waits for no reader), and sends
    // the frame in pieces while the run reads.
    const Bytes frame = FixtureFrame();
    std::thread writer([&frame, fd = open(At("fifo.dat").c_str(), O_RDWR | O_CLOEXEC)] {
        if (fd < 0) return;
        [[maybe_unused]] const ssize_t written = write(fd, frame.data(), frame.size());
        close(fd);
    });
    RunOptions live{{"fifo.dat"}};
    live.timeoutSeconds = 10;
    EXPECT_EQ(Run(live, 0).err, "");
    writer.join();
    EXPECT_TRUE(SameBytes(ReadFile(At("fifo.BMP")), ExpectedBitmap()));

    // Process substitution: a pipe named /dev/fd/N.
    if (!UNDER_EMULATOR) {
        const RunResult r = RunProgram({{"/bin/bash", "-c", "\"$0\" -c <(cat clip1.dat) >sub.BMP", FRAME2BMP_BINARY},
                                        std::nullopt,
                                        dir_.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(SameBytes(ReadFile(At("sub.BMP")), ExpectedBitmap()));
    }
}

// Reasons and counts that are true: what this argument delivered, from a
// pipe too.
TEST_F(ProgramTest, ShortFramesCountWhatTheyDelivered) {
    const Bytes whole = FixtureFrame();
    const Bytes planes(whole.begin() + 48, whole.end());
    EXPECT_EQ(Run({"-"}, std::string(planes.begin(), planes.end())).err,
              Line("(standard input)", "Read error: 76032 bytes, too short for a frame"));
    const Bytes frame = FixtureFrame(FRAME_FILE + 100);
    RunOptions twice{{"-", "-"}, std::string(frame.begin(), frame.end())};
    const RunResult r = RunProgram([&] {
        RunOptions o = twice;
        o.argv.insert(o.argv.begin(), FRAME2BMP_BINARY);
        o.directory = dir_.string();
        return o;
    }());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, Line("(standard input)", "Read error: 100 bytes, too short for a frame"));
    EXPECT_TRUE(SameBytes(Bytes(r.out.begin(), r.out.end()), ExpectedBitmap()));
}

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

// Bitmaps of any program, given where frames are expected, are skipped and
// left as they are; a frame that only begins like one is converted.
TEST_F(ProgramTest, AnyBitmapIsSkipped) {
    if (UNDER_EMULATOR) GTEST_SKIP() << SHELL_UNDER_EMULATOR;
    struct Made {
        std::string name;
        std::string format;
    } made[] = {{"v3.BMP", "bmp3:"}, {"v5.BMP", "bmp:"}, {"small.BMP", "bmp3:"}};
    for (const Made& m : made) {
        const std::string size = m.name == "small.BMP" ? "10x10" : "176x144";
        const RunResult r = RunProgram({{"/usr/bin/convert", "-size", size, "plasma:", "-type", "TrueColor",
                                         m.format + m.name},
                                        std::nullopt,
                                        dir_.string()});
        ASSERT_EQ(r.exitCode, 0) << "ImageMagick (Debian's imagemagick) is needed: " << r.err;
    }
    EXPECT_EQ(fs::file_size(At("v3.BMP")), BITMAP_FILE) << "the case of a bitmap as long as the program's";
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        const Bytes before = ReadFile(At(m.name));
        EXPECT_EQ(Run({"-f", m.name}).err, Line(m.name, "skipped: already a bitmap"));
        EXPECT_EQ(ReadFile(At(m.name)), before);
        RunOptions piped{{"-"}, std::string(before.begin(), before.end())};
        EXPECT_EQ(Run(piped, 0).err, Line("(standard input)", "skipped: already a bitmap"));
    }
    // "BM" and a known header size, but a size field that is not the length.
    Bytes lookalike = FixtureFrame();
    const std::uint8_t start[] = {'B', 'M', 0x36, 0x29, 0x01, 0x00, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
    std::copy(std::begin(start), std::end(start), lookalike.begin());
    WriteFile(At("look.dat"), lookalike);
    EXPECT_EQ(Run({"look.dat"}).err, "");
    EXPECT_EQ(fs::file_size(At("look.BMP")), BITMAP_FILE);
}

// Threads cost threads, not more: with few descriptors, or a small address
// space, any -j works where -j 1 does.
TEST_F(ProgramTest, AnyJobCountWorksWhereOneDoes) {
    for (const char* folder : {"a", "b", "c"}) {
        fs::create_directory(At(folder));
        for (int i = 0; i < 10; ++i) WriteFile(At(folder) / (std::to_string(i) + ".dat"), FixtureFrame());
    }
    std::vector<std::string> frames;
    for (const char* folder : {"a", "b", "c"}) {
        for (int i = 0; i < 10; ++i) frames.push_back(std::string(folder) + "/" + std::to_string(i) + ".dat");
    }
    for (const std::string jobs : {"1", "4", "64"}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("-j " + jobs + " with 8 descriptors, round " + std::to_string(round));
            RunOptions options{{"-f", "-j", jobs}};
            options.argv.insert(options.argv.end(), frames.begin(), frames.end());
            options.descriptorLimit = 8;
            EXPECT_EQ(Run(options, 0).err, "");
        }
    }
    for (const std::string& frame : frames) {
        EXPECT_TRUE(SameBytes(ReadFile(At(frame.substr(0, frame.size() - 4) + ".BMP")), ExpectedBitmap()));
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit below";
#else
    if (UNDER_EMULATOR) GTEST_SKIP() << "the emulator needs more address space than the limit below";
    // 45,000 arguments, no file behind any, in a 12 MB address space.
    std::vector<std::string> missing;
    for (int i = 0; i < 45000; ++i) missing.push_back(Numbered("m", i));
    for (const std::string jobs : {"1", "2", "8"}) {
        SCOPED_TRACE("-j " + jobs + " in 12 MB");
        RunOptions options{{"-j", jobs}};
        options.argv.insert(options.argv.end(), missing.begin(), missing.end());
        options.addressSpaceLimit = 12 << 20;
        options.timeoutSeconds = 120;
        const RunResult r = Run(options, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 45000);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), Line("m0", "Can't open file: No such file or directory"));
    }
    // 45,000 frames that are read and whose bitmaps stand, kept by -n, in
    // 8 MB: every file goes the whole way through the threads and the
    // driver, as a run that converts does, without writing 3 GB of
    // bitmaps. (Hard links of one frame and one bitmap: both stay whole.)
    const std::size_t kept = 45000;
    std::vector<std::string> frames45k;
    WriteFile(At("k0.dat"), FixtureFrame());
    WriteFile(At("k0.BMP"), OLD_OUTPUT);
    for (std::size_t i = 0; i < kept; ++i) {
        frames45k.push_back(Numbered("k", static_cast<int>(i), ".dat"));
        if (i == 0) continue;
        fs::create_hard_link(At("k0.dat"), At(frames45k.back()));
        fs::create_hard_link(At("k0.BMP"), At(Numbered("k", static_cast<int>(i), ".BMP")));
    }
    for (const std::string jobs : {"1", "2", "8"}) {
        SCOPED_TRACE("-n -j " + jobs + " in 8 MB");
        RunOptions options{{"-n", "-j", jobs}};
        options.argv.insert(options.argv.end(), frames45k.begin(), frames45k.end());
        options.addressSpaceLimit = 8 << 20;
        options.timeoutSeconds = 120;
        EXPECT_EQ(Run(options, 0).err, "");
        EXPECT_EQ(fs::hard_link_count(At("k0.BMP")), kept);
        EXPECT_EQ(ReadFile(At("k0.BMP")), OLD_OUTPUT);
    }
#endif
}

// A signal that ends a run (Ctrl-C, scancel, a time limit, a closed
// terminal, Ctrl-\ for a core dump) at any system call of a replacement removes the temporary name
// it holds, and the run dies of that signal, its output sound.
TEST_F(ProgramTest, SignalsLeaveNothingBehind) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const fs::path work = At("work");
    struct Start {
        std::string label;
        Before before;
        bool unnamed;  // the file system makes unnamed files
    };
    const Start starts[] = {
        {"replacing", Before::Old, true},
        {"new output, no unnamed files", Before::Nothing, false},
        {"replacing, no unnamed files", Before::Old, false},
    };
    std::map<std::string, std::map<std::string, int>> table;
    for (const Start& start : starts) {
        const auto prepare = [&] {
            fs::remove_all(work);
            fs::create_directory(work);
            RunOptions options = PrepareScenario(work, start.before);
            options.argv.insert(options.argv.begin() + 1, "-f");
            options.input = std::nullopt;
            options.terminalInput = false;
            return options;
        };
        const RunOptions options = prepare();
        std::vector<std::string> rules;
        if (!start.unnamed) {
            // The openat that would make the unnamed file fails as on a
            // file system without them.
            const std::vector<CallSite> unnamed = CallSites(options);
            prepare();
            for (const CallSite& site : unnamed) {
                if (site.call == "openat" && site.shown.find("O_TMPFILE") != std::string::npos) {
                    rules.push_back("inject=openat:error=EOPNOTSUPP:when=" + std::to_string(site.n));
                }
            }
            ASSERT_EQ(rules.size(), 1u);
        }
        const std::vector<CallSite> sites = CallSites(options, {}, rules);
        prepare();
        bool named = false;
        for (const CallSite& site : sites) named |= site.shown.find(".frame2bmp-") != std::string::npos;
        ASSERT_TRUE(named) << start.label << ": no temporary name in the run";
        const std::vector<std::pair<std::string, Bytes>> known = KnownAfter(start.before);
        // From the open of the frame's folder, the run's first step, to the
        // end: before it there is nothing to remove (and under the
        // sanitizers, hundreds of their own calls).
        bool begun = false;
        for (const CallSite& site : sites) {
            begun |= site.call == "openat" && site.shown.find("O_PATH") != std::string::npos;
            if (!begun || site.call == "exit_group") continue;
            // strace injects one thing a call: where openat fails as it does
            // without unnamed files, the openat that makes the temporary
            // name is covered by the signal masks changed either side of it.
            if (!start.unnamed && site.call == "openat") continue;
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
                const std::string name = std::string("SIG").append(sigabbrev_np(signal));
                SCOPED_TRACE(std::string(start.label).append(", ").append(name).append(" at ").append(site.Label()));
                prepare();
                std::vector<std::string> injected = rules;
                injected.push_back(std::string("inject=").append(site.call).append(":signal=").append(name).append(
                    ":when=").append(std::to_string(site.n)));
                const RunResult r = RunProgram(UnderStrace(options, injected));
                EXPECT_EQ(r.signal, signal) << r.err;
                for (const std::string& left : Names(work)) {
                    EXPECT_TRUE(left == "clip1.BMP" || left == "clip1.dat") << "left " << left;
                }
                const std::string held = WhatIsAt(work / "clip1.BMP", known);
                EXPECT_NE(held, "torn");
                if (start.before == Before::Old) {
                    EXPECT_NE(held, "nothing");
                }
                ++table[start.label][held];
            }
        }
    }
    PrintOutcomes("What the bitmap's name held after each signal:", table);
}

// A batch on several threads, ended by SIGTERM in the middle of its
// replacements: no thread's temporary stays. (strace counts a call on each
// thread apart: the 20th on any of them.)
TEST_F(ProgramTest, ASignalEndsABatchWithNothingLeft) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    std::vector<std::string> args = {"-f", "-j", "4"};
    for (int i = 0; i < 200; ++i) {
        const std::string name = std::to_string(i);
        WriteFile(At(name + ".dat"), FixtureFrame());
        WriteFile(At(name + ".BMP"), OLD_OUTPUT);
        args.push_back(name + ".dat");
    }
    for (const std::string call : {"renameat", "linkat", "writev"}) {
        SCOPED_TRACE(call);
        RunOptions options{args};
        options.argv.insert(options.argv.begin(), FRAME2BMP_BINARY);
        options.directory = dir_.string();
        const RunResult r = RunProgram(UnderStrace(options, {"trace=" + call, "inject=" + call + ":signal=SIGTERM:when=20"}));
        EXPECT_EQ(r.signal, SIGTERM) << r.err;
        for (const std::string& name : Names(dir_)) EXPECT_EQ(name.find(".frame2bmp-"), std::string::npos) << name;
        for (int i = 0; i < 200; ++i) {
            const std::string held = WhatIsAt(At(std::to_string(i) + ".BMP"),
                                              {{"old", OLD_OUTPUT}, {"new", ExpectedBitmap()}});
            EXPECT_TRUE(held == "old" || held == "new") << i << ": " << held;
        }
    }
}

}  // namespace
}  // namespace frame2bmp::testing
