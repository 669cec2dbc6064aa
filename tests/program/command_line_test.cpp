// The Linux program as a command-line tool: one frame file per argument,
// options, exit status, and where its notices go.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "fixture.h"

namespace frame2bmp::testing {
namespace {

const Bytes OLD_BITMAP(5000, 0x77);

// good.dat and good2.dat convert; short.dat is cut short; old.dat and
// old2.dat have a bitmap already; missing.dat is not there.
void MakeFiles(const fs::path& dir) {
    WriteFile(dir / "good.dat", FixtureFrame());
    WriteFile(dir / "good2.dat", FixtureFrame());
    WriteFile(dir / "short.dat", FixtureFrame(1000));
    WriteFile(dir / "old.dat", FixtureFrame());
    WriteFile(dir / "old.BMP", OLD_BITMAP);
    WriteFile(dir / "old2.dat", FixtureFrame());
    WriteFile(dir / "old2.BMP", OLD_BITMAP);
    WriteFile(dir / "--help", FixtureFrame());
}

enum class Left { Nothing, Old, Bitmap };

::testing::AssertionResult Holds(const fs::path& path, Left left) {
    if (left == Left::Nothing) {
        if (!fs::exists(fs::symlink_status(path))) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << path << " exists";
    }
    return SameBytes(ReadFile(path), left == Left::Old ? OLD_BITMAP : ExpectedBitmap());
}

// Each argument is a whole run of its own, in order, with its own question
// and notices. With several files, a line with the input's path introduces
// each file's notices, so that a user can tell which file they are about;
// one file gives exactly the notices of one run. The exit status is 1 when
// any file failed.
TEST_F(ProgramTest, SeveralFilesInOrder) {
    const std::string prompt = "Output file exists. Replace? [y/N] \n";
    const struct {
        std::string label;
        std::vector<std::string> args;
        std::string input;
        std::string err;
        int status;
        std::vector<std::pair<std::string, Left>> outputs;
    } cases[] = {
        {"all converted", {"good.dat", "good2.dat"}, "", "", 0,
         {{"good.BMP", Left::Bitmap}, {"good2.BMP", Left::Bitmap}}},
        {"failures between conversions", {"good.dat", "missing.dat", "short.dat", "good2.dat"}, "",
         "missing.dat:\nCan't open file\nmissing.dat\nshort.dat:\nRead error\n", 1,
         {{"good.BMP", Left::Bitmap}, {"missing.BMP", Left::Nothing}, {"short.BMP", Left::Nothing},
          {"good2.BMP", Left::Bitmap}}},
        {"one answer line per question, y then n", {"old.dat", "old2.dat"}, "y\nn\n",
         "old.dat:\n" + prompt + "old2.dat:\n" + prompt, 0,
         {{"old.BMP", Left::Bitmap}, {"old2.BMP", Left::Old}}},
        {"n from a pipe, then a failure", {"old.dat", "missing.dat"}, "n\n",
         "old.dat:\n" + prompt + "missing.dat:\nCan't open file\nmissing.dat\n", 1,
         {{"old.BMP", Left::Old}}},
        {"the end of input answers No to every question", {"old.dat", "good.dat", "old2.dat"}, "",
         "old.dat:\n" + prompt + "old2.dat:\n" + prompt, 0,
         {{"old.BMP", Left::Old}, {"good.BMP", Left::Bitmap}, {"old2.BMP", Left::Old}}},
        {"one file: no path line", {"missing.dat"}, "", "Can't open file\nmissing.dat\n", 1, {}},
        {"one file, answered n", {"old.dat"}, "n\n", prompt, 0, {{"old.BMP", Left::Old}}},
        {"the path line holds the path, not the argument", {"\"missing.dat\" and more", "good.dat"},
         "", "missing.dat:\nCan't open file\nmissing.dat\n", 1, {{"good.BMP", Left::Bitmap}}},
        {"control bytes in a path line", {"good.dat", "gone\x1b[2J.dat"}, "",
         "gone?[2J.dat:\nCan't open file\ngone?[2J.dat\n", 1, {{"good.BMP", Left::Bitmap}}},
        {"an empty argument is an empty path", {"", "good.dat"}, "", ":\nCan't open file\n\n", 1,
         {{".BMP", Left::Nothing}, {"good.BMP", Left::Bitmap}}},
        {"only the first argument can be an option", {"good.dat", "--help"}, "", "", 0,
         {{"good.BMP", Left::Bitmap}, {"--help.BMP", Left::Bitmap}}},
        {"-- makes --help a file", {"--", "--help"}, "", "", 0, {{"--help.BMP", Left::Bitmap}}},
        {"-- and several files", {"--", "missing.dat", "good.dat"}, "",
         "missing.dat:\nCan't open file\nmissing.dat\n", 1, {{"good.BMP", Left::Bitmap}}},
        {"a dash starts no option", {"-v", "good.dat"}, "", "-v:\nCan't open file\n-v\n", 1,
         {{"good.BMP", Left::Bitmap}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        MakeFiles(dir_);
        const RunResult r = Run(RunOptions{c.args, c.input}, c.status);
        EXPECT_EQ(r.err, c.err);
        for (const auto& [output, left] : c.outputs) EXPECT_TRUE(Holds(At(output), left)) << output;
    }
}

// --help and --version as the first argument: standard output, exit 0, no
// conversion. No file at all is a usage error: one line on standard error,
// exit status 2.
TEST_F(ProgramTest, OptionsAndUsage) {
    const std::string usage = "Usage: frame2bmp FRAME... (frame2bmp --help for more)\n";
    const auto isHelp = [](const std::string& out) {
        const std::string first = "Usage: frame2bmp [--] FRAME...\n";
        const std::string last = "man frame2bmp\n";
        return out.rfind(first, 0) == 0 && out.size() > first.size() + last.size() &&
               out.compare(out.size() - last.size(), last.size(), last) == 0;
    };
    // "frame2bmp " and a version such as 1.0.0 on a line of its own.
    const auto isVersion = [](const std::string& out) {
        const std::string name = "frame2bmp ";
        if (out.rfind(name, 0) != 0 || out.back() != '\n') return false;
        const std::string version = out.substr(name.size(), out.size() - name.size() - 1);
        return !version.empty() && std::isdigit(static_cast<unsigned char>(version.front())) &&
               std::count(version.begin(), version.end(), '.') == 2 &&
               version.find_first_not_of("0123456789.") == std::string::npos;
    };
    const auto isEmpty = [](const std::string& out) { return out.empty(); };
    const struct {
        std::vector<std::string> args;
        bool (*out)(const std::string&);  // what standard output must be
        std::string err;
        int status;
    } cases[] = {
        {{"--help"}, isHelp, "", 0},
        {{"--help", "good.dat"}, isHelp, "", 0},
        {{"--version"}, isVersion, "", 0},
        {{"--version", "--help"}, isVersion, "", 0},
        {{}, isEmpty, usage, 2},
        {{"--"}, isEmpty, usage, 2},
    };
    WriteFile(At("good.dat"), FixtureFrame());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no argument" : c.args.front());
        RunOptions options{c.args, ""};
        options.argv.insert(options.argv.begin(), FRAME2BMP_BINARY);
        options.directory = dir_.string();
        const RunResult r = RunProgram(options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_TRUE(c.out(r.out)) << r.out;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(At("good.BMP")));
    }
}

// Message boxes are for a program started from a desktop: no controlling
// terminal at all, and a display. A run with a terminal never starts the box
// helper, whatever its standard streams are. The helper is the one beside
// the program, so a copy of the program gets a stand-in that records each
// box and answers as told (0: OK or Yes, 1: No, 2: no box could be shown).
TEST_F(ProgramTest, MessageBoxesOnlyWithoutAControllingTerminal) {
    const fs::path bin = At("bin");
    fs::create_directory(bin);
    fs::copy_file(FRAME2BMP_BINARY, bin / "frame2bmp");
    const std::string helper =
        "#!/bin/sh\n"
        "printf '%s|%s\\n' \"$1\" \"$2\" >>\"$0.calls\"\n"
        "exit \"$ANSWER\"\n";
    WriteFile(bin / "frame2bmp-dialog", Bytes(helper.begin(), helper.end()));
    ASSERT_EQ(chmod((bin / "frame2bmp-dialog").c_str(), 0755), 0);
    const fs::path calls = bin / "frame2bmp-dialog.calls";

    using T = ControllingTerminal;
    const std::string display = "DISPLAY=:42";
    const struct {
        std::string label;
        T terminal;
        std::vector<std::string> environment;
        std::vector<std::string> args;
        std::string boxes;  // what the helper was asked to show
        std::string err;
        int status;
        Left old;
    } cases[] = {
        {"a terminal and a display", T::Pty, {display, "ANSWER=0"}, {"missing.dat"}, "",
         "Can't open file\nmissing.dat\n", 1, Left::Old},
        {"a terminal and Wayland", T::Pty, {"WAYLAND_DISPLAY=wayland-0", "ANSWER=0"}, {"old.dat"}, "",
         REPLACE_PROMPT, 0, Left::Old},
        {"no terminal, no display", T::None, {"ANSWER=0"}, {"missing.dat"}, "",
         "Can't open file\nmissing.dat\n", 1, Left::Old},
        {"no terminal, a display", T::None, {display, "ANSWER=0"}, {"missing.dat"},
         "notice|Can't open file\nnotice|missing.dat\n", "", 1, Left::Old},
        {"a desktop: Yes", T::None, {display, "ANSWER=0"}, {"old.dat"},
         "question|Output file exists. Replace?\n", "", 0, Left::Bitmap},
        {"a desktop: No", T::None, {display, "ANSWER=1"}, {"old.dat"},
         "question|Output file exists. Replace?\n", "", 0, Left::Old},
        // Each box of several files begins with its input's path.
        {"a desktop, several files", T::None, {display, "ANSWER=0"}, {"missing.dat", "old.dat"},
         "notice|missing.dat:\nCan't open file\nnotice|missing.dat:\nmissing.dat\n"
         "question|old.dat:\nOutput file exists. Replace?\n",
         "", 1, Left::Bitmap},
        // No box could be shown: standard error, path lines and all.
        {"a desktop, no box", T::None, {display, "ANSWER=2"}, {"short.dat", "old.dat"},
         "notice|short.dat:\nRead error\nquestion|old.dat:\nOutput file exists. Replace?\n",
         "short.dat:\nRead error\nold.dat:\n" + REPLACE_PROMPT, 1, Left::Old},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(calls);
        MakeFiles(dir_);
        RunOptions options{c.args, ""};
        options.argv.insert(options.argv.begin(), (bin / "frame2bmp").string());
        options.controllingTerminal = c.terminal;
        options.environment = c.environment;
        const RunResult r = RunAsIs(options, c.status);
        EXPECT_EQ(r.err, c.err);
        const Bytes shown = ReadFile(calls);
        EXPECT_EQ(std::string(shown.begin(), shown.end()), c.boxes);
        EXPECT_TRUE(Holds(At("old.BMP"), c.old));
    }
}

}  // namespace
}  // namespace frame2bmp::testing
