// The program in the shell recipes its users write: loops, wildcards,
// xargs in parallel, and logs searched with grep.

#include <unistd.h>

#include <set>
#include <sstream>

#include "fixture.h"

namespace frame2bmp::testing {
namespace {

// Runs a shell script in the test's folder with the program as "$F". A
// cross build's program runs under its emulator, through a script of one
// line that the shell can run as the program itself.
RunResult Shell(const fs::path& dir, const std::string& script, int timeoutSeconds = 60) {
    std::string program = FRAME2BMP_BINARY;
#ifdef FRAME2BMP_EMULATOR
    program = (dir / "frame2bmp-emulated").string();
    const std::string line = std::string("#!/bin/sh\nexec ")
                                 .append(FRAME2BMP_EMULATOR)
                                 .append(" ")
                                 .append(FRAME2BMP_BINARY)
                                 .append(" \"$@\"\n");
    WriteFile(program, Bytes(line.begin(), line.end()));
    fs::permissions(program, fs::perms::owner_all);
#endif
    RunOptions options{{"/bin/sh", "-c", "F=\"$1\"; " + script, "sh", program}, std::nullopt, dir.string()};
    options.timeoutSeconds = timeoutSeconds;
    return RunProgram(options);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What the program wrote to standard error, cut after each newline and
// after each question, which the terminal's echo of the answer ends.
std::vector<std::string> Pieces(const std::string& err) {
    const std::string question = "[y/N] ";
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < err.size();) {
        const std::size_t newline = err.find('\n', at);
        const std::size_t asked = err.find(question, at);
        const std::size_t end = asked < newline                ? asked + question.size()
                                : newline == std::string::npos ? err.size()
                                                               : newline + 1;
        pieces.push_back(err.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// Each line goes out in one system call, so that runs sharing standard
// error never cut into each other's lines: strace sees one write to
// descriptor 2 for each line, of the line's whole length.
TEST_F(ProgramTest, OneWritePerLine) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    WriteFile(At("short.dat"), FixtureFrame(1000));
    WriteFile(At("old.dat"), FixtureFrame());
    WriteFile(At("old.BMP"), {1});
    WriteFile(At("good.dat"), FixtureFrame());
    fs::create_directory(At("folder.dat"));
    // -ff: a log for each thread, so that no call is cut in two by another's.
    // The answer typed at a terminal, so that the question is asked too.
    RunOptions options{
        {"/usr/bin/strace", "-ff", "-qq", "-o", At("log").string(), "-e", "trace=write,writev", FRAME2BMP_BINARY, "-v",
         "missing.dat", "short.dat", "folder.dat", "old.dat", "good.dat", "\x1b[0m.dat"},
        "n\n"};
    options.terminalInput = true;
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot run under ptrace
    const RunResult r = RunAsIs(options, 1);
    // Three failures, the question, a bitmap written, a failure and the sum.
    const std::vector<std::string> pieces = Pieces(r.err);
    ASSERT_EQ(pieces.size(), 7u) << r.err;
    EXPECT_TRUE(pieces[3].ends_with("Replace? [y/N] ")) << r.err;
    std::vector<std::size_t> writes;  // the length of each write to standard error
    // Only one thread writes to standard error.
    std::string log;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        if (!entry.path().filename().string().starts_with("log.")) continue;
        const Bytes calls = ReadFile(entry.path());
        log.append(calls.begin(), calls.end());
    }
    for (const std::string& call : Lines(log)) {
        // "1234  writev(2, [...], 1) = 62"
        if (call.find("write(2, ") == std::string::npos && call.find("writev(2, ") == std::string::npos) {
            continue;
        }
        writes.push_back(std::stoul(call.substr(call.rfind("= ") + 2)));
    }
    // The question is one write too; the terminal's echo of the answer
    // ends its line.
    std::vector<std::size_t> expected;
    for (const std::string& piece : pieces) expected.push_back(piece.size());
    EXPECT_EQ(writes, expected) << r.err;
}

// The man page's recipe: a big batch under xargs in parallel, its failures
// found afterwards with grep. Every failed file is named once, whole, and
// no file that converted.
TEST_F(ProgramTest, FailuresOfAParallelBatchFoundByGrep) {
    fs::create_directory(At("frames"));
    WriteFile(At("frame"), FixtureFrame());
    std::set<std::string> failing;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "frames/clip" + std::to_string(i) + ".dat";
        if (i % 2 == 0) {
            fs::create_symlink("../frame", At(name));  // a whole frame, converted
        } else {
            WriteFile(At(name), FixtureFrame(100 + static_cast<std::size_t>(i)));
            failing.insert(name);
        }
    }
    const RunResult r = Shell(
        dir_,
        "find frames -name '*.dat' -print0 | xargs -0 -P8 -n 16 \"$F\" 2>log;"
        "grep \"^frame2bmp: .*: Read error\" log | sed 's/^frame2bmp: \\(.*\\): Read error.*/\\1/'",
        300);
    EXPECT_TRUE(r.exited);
    const std::vector<std::string> found = Lines(r.out);
    EXPECT_EQ(found.size(), failing.size());
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), failing);
    const Bytes log = ReadFile(At("log"));
    EXPECT_EQ(Lines(std::string(log.begin(), log.end())).size(), failing.size());
    EXPECT_TRUE(SameBytes(ReadFile(At("frames/clip2998.BMP")), ExpectedBitmap()));
}

// A loop that reads file names from its standard input: the program never
// reads it, asked to replace or not, so no question eats the next name and
// every file gets its turn. Without -n or -f an existing bitmap stays, said
// by a line and the exit status.
TEST_F(ProgramTest, WhileReadLoops) {
    const Bytes old = OtherBitmap(0x77);
    for (const std::string option : {"-n", "-f", ""}) {
        SCOPED_TRACE(option);
        std::string list;
        for (int i = 0; i < 6; ++i) {
            const std::string name = "clip" + std::to_string(i);
            WriteFile(At(name + ".dat"), FixtureFrame());
            if (i % 2 == 0) {
                WriteFile(At(name + ".BMP"), old);
            } else {
                fs::remove(At(name + ".BMP"));
            }
            list += name + ".dat\n";
        }
        WriteFile(At("list"), Bytes(list.begin(), list.end()));
        // The status of the last run that failed, or 0.
        const RunResult r = Shell(
            dir_, "s=0; while read -r f; do \"$F\" -v " + option + " \"$f\" || s=$?; done <list; exit $s");
        EXPECT_EQ(r.exitCode, option.empty() ? 1 : 0) << r.err;
        std::string err;
        for (int i = 0; i < 6; ++i) {
            const std::string frame = "clip" + std::to_string(i) + ".dat";
            const std::string output = "clip" + std::to_string(i) + ".BMP";
            const bool kept = option != "-f" && i % 2 == 0;
            EXPECT_TRUE(SameBytes(ReadFile(At(output)), kept ? old : ExpectedBitmap())) << output;
            err += !kept            ? Line(frame, "written " + output)
                   : option == "-n" ? Line(frame, "kept " + output)
                                    : NotReplaced(frame, output);
        }
        EXPECT_EQ(r.err, err);
    }
}

// A bitmap of one pixel, made as other programs make them: its row of
// three bytes padded to four, after an information header of
// `informationSize` bytes (40: Windows; 12: OS/2, with 16-bit fields).
Bytes OnePixelBitmap(std::uint32_t informationSize) {
    Bytes bmp;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const int field = informationSize == 12 ? 2 : 4;  // width and height
    bmp = {'B', 'M'};
    put(14 + informationSize + 4, 4);  // the file's size
    put(0, 4);                         // reserved
    put(14 + informationSize, 4);      // where the pixels start
    put(informationSize, 4);
    put(1, field);  // width
    put(1, field);  // height
    put(1, 2);      // planes
    put(24, 2);     // bits per pixel
    if (informationSize == 40) {
        put(0, 4);                              // no compression
        put(4, 4);                              // the pixels' size
        for (int i = 0; i < 4; ++i) put(0, 4);  // resolution, palette
    }
    put(0x102030, 3);
    put(0, 1);  // the row's padding
    return bmp;
}

// Frames without extensions, and the bitmaps an earlier run made beside
// them: a wildcard matches both. The bitmaps are skipped, not converted as
// if they were frames (which would replace each with noise made of
// itself), and a skip is no failure.
TEST_F(ProgramTest, BitmapsAmongFramesAreSkipped) {
    fs::create_directory(At("noext"));
    WriteFile(At("noext/a"), FixtureFrame());
    WriteFile(At("noext/b"), FixtureFrame());
    EXPECT_EQ(Run({"noext/a", "noext/b"}).err, "");
    const std::string skipped = Line("noext/a.BMP", "skipped: already a bitmap") +
                                Line("noext/b.BMP", "skipped: already a bitmap");
    const struct {
        std::string label;
        std::string command;
        int status;
        std::string err;
    } cases[] = {
        {"bitmaps kept", "\"$F\" -n noext/*", 0, skipped},
        // The bitmaps the run itself has just made again are bitmaps too.
        {"bitmaps replaced", "\"$F\" -f noext/*", 0, skipped},
        // Nobody asked: the frames' bitmaps stay, which is the failure.
        {"from a pipe", "yes | \"$F\" noext/*", 1,
         NotReplaced("noext/a", "noext/a.BMP") + Line("noext/a.BMP", "skipped: already a bitmap") +
             NotReplaced("noext/b", "noext/b.BMP") + Line("noext/b.BMP", "skipped: already a bitmap")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult r = Shell(dir_, c.command);
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(SameBytes(ReadFile(At("noext/a.BMP")), ExpectedBitmap()));
        EXPECT_TRUE(SameBytes(ReadFile(At("noext/b.BMP")), ExpectedBitmap()));
        EXPECT_EQ(Names(At("noext")), (std::vector<std::string>{"a", "a.BMP", "b", "b.BMP"}));
    }

    // Any Windows bitmap, whoever made it: "BM", an information header of
    // a size the format knows, and a size field that is the file's length.
    // One byte more, or a header of another size, and it is a frame like
    // any other.
    Bytes longer = ExpectedBitmap();
    longer.push_back(0);
    WriteFile(At("longer"), longer);
    Bytes other = ExpectedBitmap();
    other[14] = 41;
    WriteFile(At("other"), other);
    WriteFile(At("windows"), OnePixelBitmap(40));
    WriteFile(At("os2"), OnePixelBitmap(12));
    EXPECT_EQ(Run({"longer", "other", "windows", "os2"}).err,
              Line("windows", "skipped: already a bitmap") + Line("os2", "skipped: already a bitmap"));
    EXPECT_TRUE(fs::exists(At("longer.BMP")));
    EXPECT_TRUE(fs::exists(At("other.BMP")));
    EXPECT_FALSE(fs::exists(At("windows.BMP")));
    EXPECT_FALSE(fs::exists(At("os2.BMP")));
    EXPECT_TRUE(SameBytes(ReadFile(At("windows")), OnePixelBitmap(40)));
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
        const RunResult r = RunProgram(
            {{"/usr/bin/convert", "-size", size, "plasma:", "-type", "TrueColor", m.format + m.name},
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

}  // namespace
}  // namespace frame2bmp::testing
