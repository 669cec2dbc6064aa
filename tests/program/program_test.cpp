// The real program, run in a temporary folder as a user or a script runs it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fixture.h"

namespace frame2bmp::testing {
namespace {

TEST_F(ProgramTest, ConvertsAFrameByteForByte) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    EXPECT_EQ(Run({"clip1.dat"}).err, "");
    EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), ExpectedBitmap()));
    EXPECT_TRUE(SameBytes(ReadFile(At("clip1.dat")), FixtureFrame()));  // the input is left alone
}

// netpbm's reader agrees on what the picture is: the header is one a real
// decoder accepts, rows come out top-down and channels as red, green, blue.
TEST_F(ProgramTest, IndependentDecoderReadsThePicture) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    Run({"clip1.dat"});
    const RunResult decoded = RunProgram({{"/usr/bin/bmptopnm", At("clip1.BMP").string()}, "", ""});
    ASSERT_EQ(decoded.exitCode, 0) << "bmptopnm (Debian's netpbm) is needed: " << decoded.err;
    const std::string header = "P6\n176 144\n255\n";
    ASSERT_EQ(decoded.out.substr(0, header.size()), header);
    std::string rgb;
    for (int row = 0; row < HEIGHT; ++row) {
        for (int column = 0; column < WIDTH; ++column) {
            const auto bgr = ExactBgr(FixtureSample(row, column));
            rgb += {static_cast<char>(bgr[2]), static_cast<char>(bgr[1]), static_cast<char>(bgr[0])};
        }
    }
    EXPECT_TRUE(decoded.out.substr(header.size()) == rgb);
}

TEST_F(ProgramTest, InputSizes) {
    const struct {
        std::size_t size;
        bool converts;
    } cases[] = {{0, false},
                 {47, false},
                 {48, false},
                 {FRAME_FILE - 1, false},
                 {FRAME_FILE, true},
                 {FRAME_FILE + 1, true},
                 {3 * FRAME_FILE, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        fs::remove(At("clip1.BMP"));
        WriteFile(At("clip1.dat"), FixtureFrame(c.size));
        const RunResult r = Run({"clip1.dat"});
        EXPECT_EQ(r.err, c.converts ? "" : Line("clip1.dat", "Read error" + ShortFrame(c.size)));
        if (c.converts) {
            EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), ExpectedBitmap()));
        } else {
            EXPECT_FALSE(fs::exists(At("clip1.BMP")));
        }
    }
}

TEST_F(ProgramTest, MissingInputNamesThePathAndCreatesNothing) {
    const struct {
        std::vector<std::string> args;
        std::string err;
        std::string wouldBeOutput;
    } cases[] = {
        {{"missing.dat"}, Line("missing.dat", "Can't open file" + NO_SUCH_FILE), "missing.BMP"},
        // An empty argument is an empty path, shown quoted.
        {{""}, Line("''", "Can't open file" + NO_SUCH_FILE), ".BMP"},
        // Control bytes from a file name never reach the terminal: they
        // are quoted as a shell would read them back.
        {{"bad\x1b[2J\x7fname.dat"},
         Line("'bad'$'\\033''[2J'$'\\177''name.dat'", "Can't open file" + NO_SUCH_FILE),
         "bad\x1b[2J\x7fname.BMP"},
    };
    for (const auto& c : cases) {
        // Even an existing output is not asked about when there is no input.
        WriteFile(At(c.wouldBeOutput), {1, 2, 3});
        EXPECT_EQ(Run(c.args, "y\n").err, c.err);
        EXPECT_TRUE(SameBytes(ReadFile(At(c.wouldBeOutput)), (Bytes{1, 2, 3})));
    }
}

// Typed at a terminal, which hands over a line at a time: y or yes in any
// case, blanks around it, replaces; anything else, or the end of input
// (Ctrl-D, \x04), keeps the file and makes the exit status 1. The terminal
// echoes the newline; only at the end of input does the program end the
// question's line itself.
TEST_F(ProgramTest, AsksBeforeReplacingAndOnlyYesReplaces) {
    const struct {
        std::string answer;
        bool replaces;
        bool ended = true;  // by a newline, not by the end of input
    } cases[] = {
        {"y\n", true},   {"YES\n", true},   {"Yes \t\n", true},     {"y\x04\x04", true, false},
        {"n\n", false},  {"\n", false},     {"\x04", false, false}, {"yess\n", false},
        {" y\n", false}, {"y es\n", false}, {"no\ny\n", false},
    };
    WriteFile(At("clip1.dat"), FixtureFrame());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const Bytes old(5000, 0x77);
        WriteFile(At("clip1.BMP"), old);
        RunOptions typed{{"clip1.dat"}, c.answer};
        typed.terminalInput = true;
        EXPECT_EQ(Run(typed, c.replaces ? 0 : 1).err, Prompt() + (c.ended ? "" : "\n"));
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), c.replaces ? ExpectedBitmap() : old));
    }
    // Not a terminal: nothing is asked, nothing read, whatever the input
    // holds, and the file stays. With standard input closed too.
    for (const std::optional<std::string>& input :
         {std::optional<std::string>("y\n"), std::optional<std::string>(""), std::optional<std::string>()}) {
        SCOPED_TRACE(input.value_or("closed"));
        WriteFile(At("clip1.BMP"), {9});
        EXPECT_EQ(Run(RunOptions{{"clip1.dat"}, input}, 1).err, NotReplaced());
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), Bytes{9}));
    }
}

// What a pipe holds is a script's data: the program, not asking, leaves
// every byte of it to the commands after it.
TEST_F(ProgramTest, NothingIsReadFromAPipe) {
    if (UNDER_EMULATOR) GTEST_SKIP() << "the shell would start the program without the emulator";
    WriteFile(At("clip1.dat"), FixtureFrame());
    WriteFile(At("clip1.BMP"), {9});
    const RunResult r = RunProgram(
        RunOptions{{"/bin/sh", "-c", "\"$1\" clip1.dat; echo \"status $?\"; cat", "sh", FRAME2BMP_BINARY},
                   "y\nnext\n",
                   dir_.string()});
    EXPECT_EQ(r.out, "status 1\ny\nnext\n");
    EXPECT_EQ(r.err, NotReplaced());
    EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), Bytes{9}));
}

TEST_F(ProgramTest, OutputThatNamesTheInputReplacesTheFrameAfterYes) {
    WriteFile(At("clip1.BMP"), FixtureFrame());
    EXPECT_EQ(Run(Typed(RunOptions{{"clip1.BMP"}, "n\n"}), 1).err, Prompt("clip1.BMP"));
    EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), FixtureFrame()));
    EXPECT_EQ(Run(RunOptions{{"clip1.BMP"}, "y\n"}, 1).err, NotReplaced("clip1.BMP"));
    EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), FixtureFrame()));
    EXPECT_EQ(Run(Typed(RunOptions{{"clip1.BMP"}, "y\n"}), 0).err, Prompt("clip1.BMP"));
    EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), ExpectedBitmap()));
}

TEST_F(ProgramTest, DirectoryWhereTheOutputShouldGo) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    fs::create_directory(At("clip1.BMP"));
    EXPECT_EQ(Run(Typed(RunOptions{{"clip1.dat"}, "y\n"})).err,
              Line("clip1.dat", "Can't create file clip1.BMP: Is a directory"));
    EXPECT_TRUE(fs::is_directory(At("clip1.BMP")));
    EXPECT_EQ(Run({"nowhere/clip1.dat"}).err, Line("nowhere/clip1.dat", "Can't open file" + NO_SUCH_FILE));
}

// Files deeper than PATH_MAX from the root: reached one folder at a time,
// as the kernel limits the length of each path it is given, not the depth.
int OpenFolders(const fs::path& top, const std::string& relative, bool create) {
    int folder = open(top.c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC);
    for (std::size_t at = 0, slash; folder >= 0 && (slash = relative.find('/', at)) != std::string::npos;
         at = slash + 1) {
        const std::string name = relative.substr(at, slash - at);
        if (create) mkdirat(folder, name.c_str(), 0700);
        const int next = openat(folder, name.c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC);
        close(folder);
        folder = next;
    }
    return folder;
}

std::string LastName(const std::string& relative) {
    return relative.substr(relative.rfind('/') + 1);
}

// False when the file system refuses the name.
bool WriteDeep(const fs::path& top, const std::string& relative, const Bytes& bytes) {
    const int folder = OpenFolders(top, relative, true);
    const int file = openat(folder, LastName(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    close(folder);
    if (file < 0) return false;
    const bool written = write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(file) == 0 && written;
}

std::optional<Bytes> ReadDeep(const fs::path& top, const std::string& relative) {
    const int folder = OpenFolders(top, relative, false);
    const int file = openat(folder, LastName(relative).c_str(), O_RDONLY | O_CLOEXEC);
    close(folder);
    if (file < 0) return std::nullopt;
    Bytes bytes(BITMAP_FILE + 1);
    const ssize_t got = read(file, bytes.data(), bytes.size());
    close(file);
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    return bytes;
}

// A path is used whole up to the system's limits, PATH_MAX bytes with its
// NUL (4095 without) and NAME_MAX (255) for each name; a longer one is
// refused, never cut to name a different file.
TEST_F(ProgramTest, PathLimits) {
    // Built by appending: GCC 12 misreads chains of string + with -Wrestrict.
    const auto cat = [](std::initializer_list<std::string> parts) {
        std::string joined;
        for (const auto& part : parts) joined.append(part);
        return joined;
    };
    // Folders of 200 bytes and less, "ddd.../ddd.../", `length` bytes in all.
    const auto folders = [](std::size_t length) {
        std::string path;
        while (path.size() < length) {
            std::size_t take = std::min<std::size_t>(length - path.size(), 200);  // '/' included
            if (length - path.size() - take == 1) --take;                         // never a lone '/' at the end
            path.append(take - 1, 'd').append("/");
        }
        return path;
    };
    const auto n = [](std::size_t length) { return std::string(length, 'n'); };
    const auto e = [](std::size_t length) { return std::string(length, 'e'); };
    const struct {
        std::string label;
        std::string input;  // created as a frame unless the file system refuses its name
        std::string err;    // "" means converted to `output`
        std::string output;
    } cases[] = {
        {"path 4000", cat({folders(3988), n(8), ".dat"}), "", cat({folders(3988), n(8), ".BMP"})},
        {"path 4095", cat({folders(4083), n(8), ".dat"}), "", cat({folders(4083), n(8), ".BMP"})},
        {"path 4096", cat({folders(4084), n(8), ".dat"}), "open", ""},
        {"output 4095 from a shorter extension", cat({folders(4083), n(8), ".x"}), "",
         cat({folders(4083), n(8), ".BMP"})},
        {"output 4096 from a shorter extension", cat({folders(4084), n(8), ".x"}), "create",
         cat({folders(4084), n(8), ".BMP"})},
        {"name 255 with its extension", cat({n(251), ".dat"}), "", cat({n(251), ".BMP"})},
        // The name fits, but not with ".BMP" after it.
        {"name 255", n(255), "create", cat({n(255), ".BMP"})},
        {"name 256", n(256), "open", ""},
        {"folder name 255", cat({n(255), "/clip.dat"}), "", cat({n(255), "/clip.BMP"})},
        {"folder name 256", cat({n(256), "/clip.dat"}), "open", ""},
        {"extension 255", cat({".", e(254)}), "", ".BMP"},
        {"extension 256", cat({".", e(255)}), "open", ""},
    };
    ASSERT_EQ(cases[0].input.size(), 4000u);
    ASSERT_EQ(cases[1].input.size(), 4095u);
    ASSERT_EQ(cases[2].input.size(), 4096u);
    ASSERT_EQ(cases[4].output.size(), 4096u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteDeep(dir_, c.input, FixtureFrame());  // fails past NAME_MAX
        const RunResult r = Run({c.input});
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
            const auto bitmap = ReadDeep(dir_, c.output);
            ASSERT_TRUE(bitmap.has_value());
            EXPECT_TRUE(SameBytes(*bitmap, ExpectedBitmap()));
        } else if (c.err == "open") {
            EXPECT_EQ(r.err, Line(c.input, "Can't open file" + TOO_LONG));
        } else {
            EXPECT_EQ(r.err, Line(c.input, "Can't create file " + c.output + TOO_LONG));
            EXPECT_FALSE(ReadDeep(dir_, c.output).has_value());
        }
        // rm walks a tree of any depth.
        RunProgram({{"/bin/rm", "-rf", "--", At(c.input.substr(0, c.input.find('/'))).string()}});
    }
}

// A run keeps the folders of short paths open for the files after; a folder
// whose path is too long to keep is opened again for each file. Files taken
// in turn from both kinds all land in their own folders, on any number of
// threads.
TEST_F(ProgramTest, FoldersTooLongToKeepServeEveryFile) {
    const std::string deep = std::string(250, 'a') + "/" + std::string(250, 'b') + "/" + std::string(100, 'c') + "/";
    fs::create_directories(At(deep));
    fs::create_directories(At("near"));
    const std::vector<std::string> frames = {deep + "one", "near/two", deep + "three", "near/four", deep + "five"};
    for (const auto& frame : frames) WriteFile(At(frame + ".dat"), FixtureFrame());
    for (const std::string jobs : {"1", "2"}) {
        SCOPED_TRACE("-j " + jobs);
        std::vector<std::string> args = {"-j", jobs};
        for (const auto& frame : frames) {
            fs::remove(At(frame + ".BMP"));
            args.push_back(frame + ".dat");
        }
        EXPECT_EQ(Run(args).err, "");
        for (const auto& frame : frames)
            EXPECT_TRUE(SameBytes(ReadFile(At(frame + ".BMP")), ExpectedBitmap())) << frame;
    }
}

// On a terminal too a notice is a line that waits for nothing: a batch
// with failures runs to its end without a key pressed. Only the question
// waits for its answer, and an answer typed there needs no line after it.
TEST_F(ProgramTest, NoticesNeverWaitOnATerminal) {
    WriteFile(At("short.dat"), FixtureFrame(1000));
    WriteFile(At("clip1.dat"), FixtureFrame());
    RunOptions failing{{"missing.dat", "short.dat", "clip1.dat"}, ""};
    failing.terminalInput = true;
    failing.terminalError = true;
    failing.timeoutSeconds = WAITS_FOR_NOTHING_SECONDS;
    EXPECT_EQ(Run(failing, 1).terminal, Line("missing.dat", "Can't open file" + NO_SUCH_FILE) +
                                            Line("short.dat", "Read error" + ShortFrame(1000)));
    EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), ExpectedBitmap()));

    for (const std::string answer : {"yes\n", "no\n"}) {
        SCOPED_TRACE(answer);
        WriteFile(At("clip1.BMP"), {1});
        RunOptions answered{{"clip1.dat"}, answer};
        answered.terminalInput = true;
        answered.terminalError = true;
        const RunResult r = Run(answered, answer == "yes\n" ? 0 : 1);
        // The terminal echoes the answer, before or after the question.
        std::string shown = r.terminal;
        const auto echo = shown.find(answer);
        ASSERT_NE(echo, std::string::npos) << shown;
        shown.erase(echo, answer.size());
        EXPECT_EQ(shown, "frame2bmp: clip1.dat: clip1.BMP: Output file exists. Replace? [y/N] ");
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), answer == "yes\n" ? ExpectedBitmap() : Bytes{1}));
    }
}

// Standard error nobody reads, full or closed: the run still ends with its
// exit status, not a signal, and a conversion still succeeds. (File-size
// limits are among the injected faults.)
TEST_F(ProgramTest, SurvivesBrokenStandardError) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    for (const ErrorStream error : {ErrorStream::BrokenPipe, ErrorStream::Full, ErrorStream::Closed}) {
        RunOptions failing{{"missing.dat"}, ""};
        failing.error = error;
        Run(failing, 1);

        RunOptions converting{{"clip1.dat"}, ""};
        converting.error = error;
        fs::remove(At("clip1.BMP"));
        Run(converting, 0);
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), ExpectedBitmap()));
    }
}

}  // namespace
}  // namespace frame2bmp::testing
