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
    const std::string line = std::string("#!/bin/sh\nexec ").append(FRAME2BMP_EMULATOR).append(" ").append(
        FRAME2BMP_BINARY).append(" \"$@\"\n");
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
    RunOptions options{{"/usr/bin/strace", "-ff", "-qq", "-o", At("log").string(), "-e",
                        "trace=write,writev", FRAME2BMP_BINARY, "-v", "missing.dat", "short.dat",
                        "folder.dat", "old.dat", "good.dat", "\x1b[0m.dat"},
                       "n\n"};
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot run under ptrace
    const RunResult r = RunAsIs(options, 1);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 7u) << r.err;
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
    // The question is a line of its own, ended by a write of its own after
    // the answer.
    std::vector<std::size_t> expected;
    for (const std::string& line : lines) {
        if (line.ends_with("[y/N] ")) {
            expected.insert(expected.end(), {line.size(), 1});
        } else {
            expected.push_back(line.size() + 1);
        }
    }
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
    const RunResult r = Shell(dir_,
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

// A loop that reads file names from its standard input: with -n or -f the
// program never reads it, so no question eats the next name and every file
// gets its turn.
TEST_F(ProgramTest, WhileReadLoops) {
    const Bytes old(5000, 0x77);
    for (const std::string option : {"-n", "-f"}) {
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
        const RunResult r =
            Shell(dir_, "while read -r f; do \"$F\" -v " + option + " \"$f\" || exit 9; done <list");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (int i = 0; i < 6; ++i) {
            const std::string output = "clip" + std::to_string(i) + ".BMP";
            const bool kept = option == "-n" && i % 2 == 0;
            EXPECT_TRUE(SameBytes(ReadFile(At(output)), kept ? old : ExpectedBitmap())) << output;
            EXPECT_NE(r.err.find(Line(output, kept ? "kept" : "written")), std::string::npos) << r.err;
        }
    }
}

// Frames without extensions, and the bitmaps an earlier run made beside
// them: a wildcard matches both. The bitmaps are skipped, not converted as
// if they were frames (which would replace each with noise made of
// itself), and a skip is no failure.
TEST_F(ProgramTest, OwnBitmapsAreSkipped) {
    fs::create_directory(At("noext"));
    WriteFile(At("noext/a"), FixtureFrame());
    WriteFile(At("noext/b"), FixtureFrame());
    EXPECT_EQ(Run({"noext/a", "noext/b"}).err, "");
    const RunResult r = Shell(dir_, "yes | \"$F\" noext/*");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, Prompt("noext/a.BMP") +
                         Line("noext/a.BMP", "skipped: already a bitmap made by frame2bmp") +
                         Prompt("noext/b.BMP") +
                         Line("noext/b.BMP", "skipped: already a bitmap made by frame2bmp"));
    EXPECT_TRUE(SameBytes(ReadFile(At("noext/a.BMP")), ExpectedBitmap()));
    EXPECT_TRUE(SameBytes(ReadFile(At("noext/b.BMP")), ExpectedBitmap()));

    // Only the exact bitmap is skipped: one byte more, or another header,
    // and it is a frame like any other.
    Bytes longer = ExpectedBitmap();
    longer.push_back(0);
    WriteFile(At("longer"), longer);
    Bytes other = ExpectedBitmap();
    other[53] ^= 1;
    WriteFile(At("other"), other);
    EXPECT_EQ(Run({"longer", "other"}).err, "");
    EXPECT_TRUE(fs::exists(At("longer.BMP")));
    EXPECT_TRUE(fs::exists(At("other.BMP")));
}

}  // namespace
}  // namespace frame2bmp::testing
