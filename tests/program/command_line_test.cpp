// The Linux program as a command-line tool: options before the files, each
// argument a path exactly as the shell gave it, one line per notice, exit
// status, and where its notices go.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "fixture.h"

namespace frame2bmp::testing {
namespace {

const Bytes OLD_BITMAP = OtherBitmap(0x77);
const std::string USAGE =
    "Usage: frame2bmp [-fncv] [-j N] [-o DIR] [--sync] [--gui] [--] FRAME... (frame2bmp --help for more)\n"
    "       frame2bmp --clean [-v] [--] FOLDER...\n";
const std::string CANT_OPEN = "Can't open file" + NO_SUCH_FILE;

// good.dat and good2.dat convert; short.dat is cut short; old.dat and
// old2.dat have a bitmap already; missing.dat is not there. The others
// have names a shell passes as they are, and a second file each, which a
// program that trims or unquotes its arguments would open instead.
void MakeFiles(const fs::path& dir) {
    WriteFile(dir / "good.dat", FixtureFrame());
    WriteFile(dir / "good2.dat", FixtureFrame());
    WriteFile(dir / "short.dat", FixtureFrame(1000));
    WriteFile(dir / "old.dat", FixtureFrame());
    WriteFile(dir / "old.BMP", OLD_BITMAP);
    WriteFile(dir / "old2.dat", FixtureFrame());
    WriteFile(dir / "old2.BMP", OLD_BITMAP);
    WriteFile(dir / "--help", FixtureFrame());
    WriteFile(dir / "-dash.dat", FixtureFrame());
    WriteFile(dir / "-- short.dat", FixtureFrame());
    WriteFile(dir / "-it's*.dat", FixtureFrame());
    WriteFile(dir / " lead.dat", FixtureFrame());
    WriteFile(dir / "lead.dat", FixtureFrame());
    WriteFile(dir / "\"q\".dat", FixtureFrame());
    WriteFile(dir / "q", FixtureFrame());
    WriteFile(dir / "a\\c.dat", FixtureFrame());
    fs::create_directory(dir / "a");
    WriteFile(dir / "a/c.dat", FixtureFrame());
    WriteFile(dir / "take.one\\clip", FixtureFrame());
    WriteFile(dir / "my clip 1.dat", FixtureFrame());
    WriteFile(dir / "taken.dat", FixtureFrame());
    fs::create_directory(dir / "taken.BMP");
    fs::create_directory(dir / "out");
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
// and notices; each notice is one line that leads with its frame, the same
// with one file or many. The question is asked only of a terminal; from a
// pipe nothing is read and the bitmap is not replaced. The exit status is 1
// when any file failed or was not replaced, 2 for a usage error, which
// converts nothing.
TEST_F(ProgramTest, CommandLines) {
    const auto line = Line;
    const std::string written = "written ";
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string input;
        std::string err;
        int status;
        std::vector<std::pair<std::string, Left>> outputs;
        bool typed = false;  // the input typed at a terminal, not piped
    };
    const Case cases[] = {
        {"all converted",
         {"good.dat", "good2.dat"},
         "",
         "",
         0,
         {{"good.BMP", Left::Bitmap}, {"good2.BMP", Left::Bitmap}}},
        {"failures between conversions",
         {"good.dat", "missing.dat", "short.dat", "good2.dat"},
         "",
         line("missing.dat", CANT_OPEN) + line("short.dat", "Read error" + ShortFrame(1000)),
         1,
         {{"good.BMP", Left::Bitmap},
          {"missing.BMP", Left::Nothing},
          {"short.BMP", Left::Nothing},
          {"good2.BMP", Left::Bitmap}}},
        {"one file: the same line", {"missing.dat"}, "", line("missing.dat", CANT_OPEN), 1, {}},
        {"an output that cannot be made, among others",
         {"good.dat", "taken.dat", "good2.dat"},
         "",
         line("taken.dat", "Can't create file taken.BMP: Is a directory"),
         1,
         {{"good.BMP", Left::Bitmap}, {"good2.BMP", Left::Bitmap}}},

        // The question, at a terminal: one answer line each; a No is no
        // failure to report, but the bitmap was not replaced.
        {"one answer line per question, y then n",
         {"old.dat", "old2.dat"},
         "y\nn\n",
         Prompt("old.dat", "old.BMP") + Prompt("old2.dat", "old2.BMP"),
         1,
         {{"old.BMP", Left::Bitmap}, {"old2.BMP", Left::Old}},
         true},
        {"y to every question",
         {"old.dat", "old2.dat"},
         "y\nyes\n",
         Prompt("old.dat", "old.BMP") + Prompt("old2.dat", "old2.BMP"),
         0,
         {{"old.BMP", Left::Bitmap}, {"old2.BMP", Left::Bitmap}},
         true},
        // Ctrl-D on an empty line: the end of input answers No, and the
        // program ends the line the terminal did not.
        {"the end of typed input answers No",
         {"old.dat", "good.dat", "old2.dat"},
         "\x04\x04",
         Prompt("old.dat", "old.BMP") + "\n" + Prompt("old2.dat", "old2.BMP") + "\n",
         1,
         {{"old.BMP", Left::Old}, {"good.BMP", Left::Bitmap}, {"old2.BMP", Left::Old}},
         true},
        // From a pipe, answers or not, nothing is asked.
        {"a pipe is never asked",
         {"old.dat", "good.dat", "old2.dat"},
         "y\ny\n",
         NotReplaced("old.dat", "old.BMP") + NotReplaced("old2.dat", "old2.BMP"),
         1,
         {{"old.BMP", Left::Old}, {"good.BMP", Left::Bitmap}, {"old2.BMP", Left::Old}}},
        {"nor an empty one", {"old.dat"}, "", NotReplaced("old.dat", "old.BMP"), 1, {{"old.BMP", Left::Old}}},
        {"an empty argument is an empty path",
         {"", "good.dat"},
         "",
         line("''", CANT_OPEN),
         1,
         {{".BMP", Left::Nothing}, {"good.BMP", Left::Bitmap}}},
        {"control bytes in a path",
         {"good.dat", "gone\x1b[2J.dat"},
         "",
         line("'gone'$'\\033''[2J.dat'", CANT_OPEN),
         1,
         {{"good.BMP", Left::Bitmap}}},

        // Replacing: -f and -n never read standard input; the last counts.
        {"-f", {"-f", "old.dat", "old2.dat"}, "n\n", "", 0, {{"old.BMP", Left::Bitmap}, {"old2.BMP", Left::Bitmap}}},
        {"--force", {"--force", "old.dat"}, "n\n", "", 0, {{"old.BMP", Left::Bitmap}}},
        {"-n", {"-n", "old.dat", "good.dat"}, "y\n", "", 0, {{"old.BMP", Left::Old}, {"good.BMP", Left::Bitmap}}},
        {"--no-clobber", {"--no-clobber", "old.dat"}, "y\n", "", 0, {{"old.BMP", Left::Old}}},
        {"-fn: the last counts", {"-fn", "old.dat"}, "y\n", "", 0, {{"old.BMP", Left::Old}}},
        {"-n -f: the last counts", {"-n", "-f", "old.dat"}, "n\n", "", 0, {{"old.BMP", Left::Bitmap}}},

        // -j: threads, which change nothing a user sees.
        {"-j 1",
         {"-j", "1", "good.dat", "missing.dat", "old.dat", "good2.dat"},
         "y\n",
         line("missing.dat", CANT_OPEN) + Prompt("old.dat", "old.BMP"),
         1,
         {{"good.BMP", Left::Bitmap}, {"old.BMP", Left::Bitmap}, {"good2.BMP", Left::Bitmap}},
         true},
        {"-vj3 bundled",
         {"-vj3", "good.dat", "missing.dat", "old.dat", "old2.dat", "good2.dat"},
         "n\ny\n",
         line("good.dat", written + "good.BMP") + line("missing.dat", CANT_OPEN) + Prompt("old.dat", "old.BMP") +
             Prompt("old2.dat", "old2.BMP") + line("old2.dat", written + "old2.BMP") +
             line("good2.dat", written + "good2.BMP") + "frame2bmp: 5 frames: 3 written, 1 not replaced, 1 failed\n",
         1,
         {{"good.BMP", Left::Bitmap}, {"old.BMP", Left::Old}, {"old2.BMP", Left::Bitmap}},
         true},
        {"-j 3 from a pipe",
         {"-j", "3", "good.dat", "old.dat", "old2.dat", "good2.dat"},
         "y\ny\n",
         NotReplaced("old.dat", "old.BMP") + NotReplaced("old2.dat", "old2.BMP"),
         1,
         {{"good.BMP", Left::Bitmap}, {"old.BMP", Left::Old}, {"old2.BMP", Left::Old}, {"good2.BMP", Left::Bitmap}}},
        {"--jobs=64, more than files",
         {"--jobs=64", "good.dat", "good2.dat"},
         "",
         "",
         0,
         {{"good.BMP", Left::Bitmap}, {"good2.BMP", Left::Bitmap}}},
        {"-j 0",
         {"-j", "0", "good.dat"},
         "",
         "frame2bmp: -j, --jobs: not a number of threads from 1 to 1024: 0\n" + USAGE,
         2,
         {{"good.BMP", Left::Nothing}}},
        {"--jobs=two",
         {"--jobs=two", "good.dat"},
         "",
         "frame2bmp: -j, --jobs: not a number of threads from 1 to 1024: two\n" + USAGE,
         2,
         {{"good.BMP", Left::Nothing}}},
        {"-j 1025",
         {"-j1025", "good.dat"},
         "",
         "frame2bmp: -j, --jobs: not a number of threads from 1 to 1024: 1025\n" + USAGE,
         2,
         {{"good.BMP", Left::Nothing}}},

        // -v: a line for each output written or kept, and only one; after
        // several files, a sum.
        {"-nv bundled",
         {"-nv", "old.dat", "good.dat"},
         "",
         line("old.dat", "kept old.BMP") + line("good.dat", written + "good.BMP") +
             "frame2bmp: 2 frames: 1 written, 1 kept\n",
         0,
         {{"old.BMP", Left::Old}, {"good.BMP", Left::Bitmap}}},
        {"--verbose and an answer",
         {"--verbose", "old.dat", "old2.dat"},
         "y\nn\n",
         Prompt("old.dat", "old.BMP") + line("old.dat", written + "old.BMP") + Prompt("old2.dat", "old2.BMP") +
             "frame2bmp: 2 frames: 1 written, 1 not replaced\n",
         1,
         {{"old.BMP", Left::Bitmap}, {"old2.BMP", Left::Old}},
         true},
        {"-v from a pipe",
         {"-v", "old.dat", "good.dat"},
         "y\n",
         NotReplaced("old.dat", "old.BMP") + line("good.dat", written + "good.BMP") +
             "frame2bmp: 2 frames: 1 written, 1 not replaced\n",
         1,
         {{"old.BMP", Left::Old}, {"good.BMP", Left::Bitmap}}},
        {"-v, one file: no sum",
         {"-v", "good.dat"},
         "",
         line("good.dat", written + "good.BMP"),
         0,
         {{"good.BMP", Left::Bitmap}}},
        {"-v and a failure", {"-v", "short.dat"}, "", line("short.dat", "Read error" + ShortFrame(1000)), 1, {}},

        // -o: into another folder, named after the frame.
        {"-o DIR",
         {"-o", "out", "good.dat", "a/c.dat"},
         "",
         "",
         0,
         {{"out/good.BMP", Left::Bitmap},
          {"out/c.BMP", Left::Bitmap},
          {"good.BMP", Left::Nothing},
          {"a/c.BMP", Left::Nothing}}},
        {"-oDIR", {"-oout/", "good.dat"}, "", "", 0, {{"out/good.BMP", Left::Bitmap}}},
        {"--output-dir=DIR with -v",
         {"-v", "--output-dir=out", "good.dat"},
         "",
         line("good.dat", written + "out/good.BMP"),
         0,
         {{"out/good.BMP", Left::Bitmap}}},
        {"-vo DIR bundled",
         {"-vo", "out", "good.dat"},
         "",
         line("good.dat", written + "out/good.BMP"),
         0,
         {{"out/good.BMP", Left::Bitmap}}},
        // A missing folder is made, with its parents, and -v says so.
        {"-o into a missing folder",
         {"-o", "nowhere", "good.dat"},
         "",
         "",
         0,
         {{"nowhere/good.BMP", Left::Bitmap}, {"good.BMP", Left::Nothing}}},
        {"-vo into missing folders",
         {"-vo", "no/where", "good.dat", "good2.dat"},
         "",
         "frame2bmp: made folder no/where\n" + line("good.dat", written + "no/where/good.BMP") +
             line("good2.dat", written + "no/where/good2.BMP") + "frame2bmp: 2 frames: 2 written\n",
         0,
         {{"no/where/good.BMP", Left::Bitmap}, {"no/where/good2.BMP", Left::Bitmap}}},
        {"-o naming a file",
         {"-o", "good2.dat", "good.dat"},
         "",
         "frame2bmp: -o, --output-dir: good2.dat: Not a directory\n",
         1,
         {{"good.BMP", Left::Nothing}}},

        // Names: exactly what the shell passed.
        {"blanks inside a name", {"my clip 1.dat"}, "", "", 0, {{"my clip 1.BMP", Left::Bitmap}}},
        {"a leading blank stays", {" lead.dat"}, "", "", 0, {{" lead.BMP", Left::Bitmap}, {"lead.BMP", Left::Nothing}}},
        {"quotes are part of the name",
         {"\"q\".dat"},
         "",
         "",
         0,
         {{"\"q\".BMP", Left::Bitmap}, {"q.BMP", Left::Nothing}}},
        {"a backslash is a byte of the name",
         {"a\\c.dat"},
         "",
         "",
         0,
         {{"a\\c.BMP", Left::Bitmap}, {"a/c.BMP", Left::Nothing}}},
        {"but no dot before it starts the extension",
         {"take.one\\clip"},
         "",
         "",
         0,
         {{"take.one\\clip.BMP", Left::Bitmap}, {"take.BMP", Left::Nothing}}},
        {"a quoted path is no longer read",
         {"\"missing.dat\" and more"},
         "",
         line("\"missing.dat\" and more", CANT_OPEN),
         1,
         {}},

        // Options only before the first file; -- ends them.
        {"after a file, an option is a file",
         {"good.dat", "-f"},
         "",
         line("-f", CANT_OPEN + " (options come before the files)"),
         1,
         {{"good.BMP", Left::Bitmap}}},
        {"-- makes --help a file", {"--", "--help"}, "", "", 0, {{"--help.BMP", Left::Bitmap}}},
        {"-- before a leading dash",
         {"-v", "--", "-dash.dat"},
         "",
         line("-dash.dat", written + "-dash.BMP"),
         0,
         {{"-dash.BMP", Left::Bitmap}}},

        // Usage errors: nothing converted.
        // An unknown option that names a file says how to convert it.
        {"a leading dash without --",
         {"-dash.dat"},
         "",
         "frame2bmp: unknown option -d (the file -dash.dat converts as frame2bmp -- -dash.dat, or "
         "./-dash.dat)\n" +
             USAGE,
         2,
         {{"-dash.BMP", Left::Nothing}}},
        // The command it suggests is one the shell passes as it is: the
        // name quoted where a blank, a quote or a wildcard would split or
        // change it.
        {"a leading dash, a blank after it",
         {"-- short.dat"},
         "",
         "frame2bmp: unknown option -- short.dat (the file '-- short.dat' converts as frame2bmp -- '-- short.dat', "
         "or ./'-- short.dat')\n" +
             USAGE,
         2,
         {{"-- short.BMP", Left::Nothing}}},
        {"a leading dash, a quote and a wildcard",
         {"-it's*.dat"},
         "",
         "frame2bmp: unknown option -i (the file '-it'\\''s*.dat' converts as frame2bmp -- '-it'\\''s*.dat', or "
         "./'-it'\\''s*.dat')\n" +
             USAGE,
         2,
         {{"-it's*.BMP", Left::Nothing}}},
        {"an unknown option",
         {"-x", "good.dat"},
         "",
         "frame2bmp: unknown option -x\n" + USAGE,
         2,
         {{"good.BMP", Left::Nothing}}},
        {"an unknown letter in a bundle",
         {"-fx", "good.dat"},
         "",
         "frame2bmp: unknown option -x\n" + USAGE,
         2,
         {{"good.BMP", Left::Nothing}}},
        {"an unknown long option",
         {"--frobnicate", "good.dat"},
         "",
         "frame2bmp: unknown option --frobnicate\n" + USAGE,
         2,
         {{"good.BMP", Left::Nothing}}},
        {"a value not taken",
         {"--force=yes", "old.dat"},
         "",
         "frame2bmp: no value is taken by --force\n" + USAGE,
         2,
         {{"old.BMP", Left::Old}}},
        {"a missing value", {"-o"}, "", "frame2bmp: a value is needed for -o\n" + USAGE, 2, {}},
        {"a missing long value",
         {"--output-dir"},
         "",
         "frame2bmp: a value is needed for --output-dir\n" + USAGE,
         2,
         {}},
        {"an empty folder",
         {"-o", "", "good.dat"},
         "",
         "frame2bmp: -o, --output-dir: an empty folder name\n" + USAGE,
         2,
         {{"good.BMP", Left::Nothing}}},
        {"-c and -o",
         {"-c", "-o", "out", "good.dat"},
         "",
         "frame2bmp: -c and -o exclude each other\n" + USAGE,
         2,
         {{"out/good.BMP", Left::Nothing}}},
        {"no file", {}, "", "frame2bmp: no frame file given\n" + USAGE, 2, {}},
        {"only --", {"--"}, "", "frame2bmp: no frame file given\n" + USAGE, 2, {}},
        {"only options", {"-fv"}, "", "frame2bmp: no frame file given\n" + USAGE, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        MakeFiles(dir_);
        RunOptions options{c.args, c.input};
        options.terminalInput = c.typed;
        const RunResult r = Run(options, c.status);
        EXPECT_EQ(r.err, c.err);
        for (const auto& [output, left] : c.outputs) EXPECT_TRUE(Holds(At(output), left)) << output;
    }
}

// -h and -V: standard output, exit 0, no conversion, whatever follows.
TEST_F(ProgramTest, HelpAndVersion) {
    const auto isHelp = [](const std::string& out) {
        const std::string first = "Usage: frame2bmp [OPTION]... [--] FRAME...\n";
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
    const struct {
        std::vector<std::string> args;
        bool (*out)(const std::string&);  // what standard output must be
    } cases[] = {
        {{"--help"}, isHelp},       {{"-h", "good.dat"}, isHelp}, {{"-fh", "good.dat"}, isHelp},
        {{"--version"}, isVersion}, {{"-V"}, isVersion},          {{"--version", "--help"}, isVersion},
    };
    WriteFile(At("good.dat"), FixtureFrame());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        RunOptions options{c.args, ""};
        options.argv.insert(options.argv.begin(), FRAME2BMP_BINARY);
        options.directory = dir_.string();
        const RunResult r = RunProgram(options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(c.out(r.out)) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(At("good.BMP")));
    }
}

// Message boxes only with --gui: without it, no box is ever started,
// whatever the terminal and the display (a job started from a desktop, by
// systemd or through ssh would hang on one). The helper is the one beside
// the program, so a copy of the program gets a stand-in that records each
// box and answers as told (0: OK or Yes, 1: No, 2: no box could be shown).
TEST_F(ProgramTest, MessageBoxesOnlyWithGui) {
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
    const std::string missing = Line("missing.dat", CANT_OPEN);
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
        {"a terminal and a display", T::Pty, {display, "ANSWER=0"}, {"missing.dat"}, "", missing, 1, Left::Old},
        {"no terminal and a display",
         T::None,
         {display, "ANSWER=0"},
         {"missing.dat", "old.dat"},
         "",
         missing + NotReplaced("old.dat", "old.BMP"),
         1,
         Left::Old},
        {"no terminal and Wayland",
         T::None,
         {"WAYLAND_DISPLAY=wayland-0", "ANSWER=0"},
         {"old.dat"},
         "",
         NotReplaced("old.dat", "old.BMP"),
         1,
         Left::Old},
        {"--gui without a display", T::None, {"ANSWER=0"}, {"--gui", "missing.dat"}, "", missing, 1, Left::Old},
        // One box for each failure: the frame, an empty line, and the rest
        // of what its line would say.
        {"--gui",
         T::None,
         {display, "ANSWER=0"},
         {"--gui", "missing.dat"},
         "notice|missing.dat\n\n" + CANT_OPEN + "\n",
         "",
         1,
         Left::Old},
        {"--gui from a terminal",
         T::Pty,
         {display, "ANSWER=0"},
         {"--gui", "missing.dat"},
         "notice|missing.dat\n\n" + CANT_OPEN + "\n",
         "",
         1,
         Left::Old},
        {"--gui: Yes",
         T::None,
         {display, "ANSWER=0"},
         {"--gui", "old.dat"},
         "question|old.dat\n\nold.BMP: Output file exists. Replace?\n",
         "",
         0,
         Left::Bitmap},
        // A No leaves no line, but the bitmap was not replaced.
        {"--gui: No, said by a person",
         T::None,
         {display, "ANSWER=1"},
         {"--gui", "old.dat"},
         "question|old.dat\n\nold.BMP: Output file exists. Replace?\n",
         "",
         1,
         Left::Old},
        {"--gui, several files",
         T::None,
         {display, "ANSWER=0"},
         {"--gui", "missing.dat", "old.dat"},
         "notices|missing.dat\n\n" + CANT_OPEN + "\nquestion|old.dat\n\nold.BMP: Output file exists. Replace?\n",
         "",
         1,
         Left::Bitmap},
        // No more boxes, pressed in the first failure's box (one with files
        // after it): the later failures are lines, and one last box counts
        // the run.
        {"--gui, no more boxes",
         T::None,
         {display, "ANSWER=6"},
         {"--gui", "missing.dat", "short.dat", "good.dat"},
         "notices|missing.dat\n\n" + CANT_OPEN +
             "\nnotice|3 frames: 1 written, 2 failed\n\nFailures not shown in a box: 1\n",
         Line("short.dat", "Read error" + ShortFrame(1000)),
         1,
         Left::Old},
        // No box could be shown: the lines, and the question only at a
        // terminal, which standard input is not.
        {"--gui, no box",
         T::None,
         {display, "ANSWER=2"},
         {"--gui", "short.dat", "old.dat"},
         "notices|short.dat\n\nRead error: 1000 bytes, too short for a frame\n"
         "question|old.dat\n\nold.BMP: Output file exists. Replace?\n",
         Line("short.dat", "Read error" + ShortFrame(1000)) + NotReplaced("old.dat", "old.BMP"),
         1,
         Left::Old},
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

// The questions of a run of several files with --gui: a box with Yes to all,
// No to all and Stop for each file that has files after it (the last one's
// box is the plain Yes/No), an answer for all given once and kept for every
// later file, Stop ending the run; and each box names a folder once. The
// stand-in helper answers the boxes in turn from ANSWERS (0: Yes, 1: No,
// 3: Yes to all, 4: No to all, 5: Stop).
TEST_F(ProgramTest, MessageBoxesForSeveralFiles) {
    const fs::path bin = At("bin");
    fs::create_directory(bin);
    fs::copy_file(FRAME2BMP_BINARY, bin / "frame2bmp");
    const std::string helper =
        "#!/bin/sh\n"
        "printf '%s|%s\\n' \"$1\" \"$2\" >>\"$0.calls\"\n"
        "echo >>\"$0.count\"\n"
        "set -- $ANSWERS\n"
        "eval \"exit \\${$(wc -l <\"$0.count\"):-1}\"\n";
    WriteFile(bin / "frame2bmp-dialog", Bytes(helper.begin(), helper.end()));
    ASSERT_EQ(chmod((bin / "frame2bmp-dialog").c_str(), 0755), 0);
    const fs::path calls = bin / "frame2bmp-dialog.calls";
    const fs::path count = bin / "frame2bmp-dialog.count";

    const auto box = [](const std::string& kind, const std::string& frame, const std::string& output) {
        return kind + "|" + frame + "\n\n" + output + ": Output file exists. Replace?\n";
    };
    // old.dat and old2.dat have bitmaps, good.dat none.
    const std::vector<std::string> three = {"--gui", "old.dat", "good.dat", "old2.dat"};
    const struct {
        std::string label;
        std::vector<std::string> args;
        std::string answers;
        std::string boxes;
        std::string err;
        int status;
        std::vector<std::pair<std::string, Left>> outputs;
    } cases[] = {
        {"Yes to all: one box, every bitmap replaced",
         three,
         "3",
         box("questions", "old.dat", "old.BMP"),
         "",
         0,
         {{"old.BMP", Left::Bitmap}, {"good.BMP", Left::Bitmap}, {"old2.BMP", Left::Bitmap}}},
        {"No to all: one box, none replaced, the new one written",
         three,
         "4",
         box("questions", "old.dat", "old.BMP"),
         "",
         1,
         {{"old.BMP", Left::Old}, {"good.BMP", Left::Bitmap}, {"old2.BMP", Left::Old}}},
        {"Stop: one box, nothing after it converted",
         three,
         "5",
         box("questions", "old.dat", "old.BMP"),
         "",
         1,
         {{"old.BMP", Left::Old}, {"good.BMP", Left::Nothing}, {"old2.BMP", Left::Old}}},
        {"Stop, said in the summary",
         {"--gui", "-v", "old.dat", "good.dat", "old2.dat"},
         "5",
         box("questions", "old.dat", "old.BMP"),
         "frame2bmp: 3 frames: 1 not replaced, 2 not converted (stopped)\n",
         1,
         {{"old.BMP", Left::Old}, {"good.BMP", Left::Nothing}, {"old2.BMP", Left::Old}}},
        {"Yes, then No: a box each, the last one plain",
         three,
         "0 1",
         box("questions", "old.dat", "old.BMP") + box("question", "old2.dat", "old2.BMP"),
         "",
         1,
         {{"old.BMP", Left::Bitmap}, {"good.BMP", Left::Bitmap}, {"old2.BMP", Left::Old}}},
        {"Stop at the last file is its No",
         {"--gui", "good.dat", "old.dat", "old2.dat"},
         "0 5",
         box("questions", "old.dat", "old.BMP") + box("question", "old2.dat", "old2.BMP"),
         "",
         1,
         {{"old.BMP", Left::Bitmap}, {"good.BMP", Left::Bitmap}, {"old2.BMP", Left::Old}}},
        // The frame's folder on the first line, the bitmap beside it by its
        // name alone; a bitmap elsewhere (-o) by its whole path.
        {"a frame in a folder",
         {"--gui", "a/c.dat"},
         "1",
         box("question", "a/c.dat", "c.BMP"),
         "",
         1,
         {{"a/c.BMP", Left::Old}}},
        {"a bitmap in another folder",
         {"--gui", "-o", "out", "old.dat"},
         "1",
         box("question", "old.dat", "out/old.BMP"),
         "",
         1,
         {{"out/old.BMP", Left::Old}}},
        {"a folder named by both as one",
         {"--gui", "-o", "a", "a/c.dat"},
         "1",
         box("question", "a/c.dat", "c.BMP"),
         "",
         1,
         {{"a/c.BMP", Left::Old}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(calls);
        fs::remove(count);
        fs::remove(At("good.BMP"));
        MakeFiles(dir_);
        WriteFile(At("a/c.BMP"), OLD_BITMAP);
        WriteFile(At("out/old.BMP"), OLD_BITMAP);
        RunOptions options{c.args, ""};
        options.argv.insert(options.argv.begin(), (bin / "frame2bmp").string());
        options.controllingTerminal = ControllingTerminal::None;
        options.environment = {"DISPLAY=:42", "ANSWERS=" + c.answers};
        const RunResult r = RunAsIs(options, c.status);
        EXPECT_EQ(r.err, c.err);
        const Bytes shown = ReadFile(calls);
        EXPECT_EQ(std::string(shown.begin(), shown.end()), c.boxes);
        for (const auto& [output, left] : c.outputs) EXPECT_TRUE(Holds(At(output), left)) << output;
    }
}

// -c and "-": the bitmap goes to standard output, never to a terminal, and
// a frame comes from standard input, never from a terminal; several frames
// give their bitmaps one after the other.
TEST_F(ProgramTest, StandardInputAndOutput) {
    MakeFiles(dir_);
    const std::string bitmap = [] {
        const Bytes b = ExpectedBitmap();
        return std::string(b.begin(), b.end());
    }();
    const std::string frame = [] {
        const Bytes f = FixtureFrame();
        return std::string(f.begin(), f.end());
    }();
    const struct {
        std::string label;
        std::vector<std::string> args;
        std::string input;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"-c", {"-c", "good.dat"}, "", bitmap, "", 0},
        {"--stdout, two frames", {"--stdout", "good.dat", "good2.dat"}, "", bitmap + bitmap, "", 0},
        {"-c with a failure between",
         {"-cv", "good.dat", "short.dat", "good2.dat"},
         "",
         bitmap + bitmap,
         Line("good.dat", "written (standard output)") + Line("short.dat", "Read error" + ShortFrame(1000)) +
             Line("good2.dat", "written (standard output)") + "frame2bmp: 3 frames: 2 written, 1 failed\n",
         1},
        {"-c asks nothing about an existing bitmap", {"-c", "old.dat"}, "", bitmap, "", 0},
        {"- reads standard input", {"-"}, frame, bitmap, "", 0},
        {"-c -", {"-c", "-"}, frame + "ignored", bitmap, "", 0},
        {"- cut short", {"-"}, frame.substr(0, 5000), "", Line("(standard input)", "Read error" + ShortFrame(5000)), 1},
        {"- empty", {"-v", "-"}, "", "", Line("(standard input)", "Read error" + ShortFrame(0)), 1},
        {"- with -v", {"-v", "-"}, frame, bitmap, Line("(standard input)", "written (standard output)"), 0},
        {"- among files", {"good.dat", "-"}, frame, bitmap, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunOptions options{c.args, c.input, dir_.string()};
        options.argv.insert(options.argv.begin(), FRAME2BMP_BINARY);
        const RunResult r = RunProgram(options);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_TRUE(r.out == c.out) << "standard output of " << r.out.size() << " bytes";
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(Holds(At("old.BMP"), Left::Old));
    EXPECT_TRUE(Holds(At("good.BMP"), Left::Bitmap));  // the one file named without -c

    // Refused to a terminal, as gzip refuses, before any file is read.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-c", "good2.dat"}, {"-"}}) {
        SCOPED_TRACE(args.front());
        RunOptions options{args, frame};
        options.terminalOutput = true;
        const RunResult r = Run(options, 1);
        EXPECT_EQ(r.err, "frame2bmp: bitmaps are not written to a terminal; redirect standard output\n");
        EXPECT_EQ(r.terminal, "");
    }
    RunOptions typed{{"-"}, "typed\n"};
    typed.terminalInput = true;
    EXPECT_EQ(Run(typed, 1).err, "frame2bmp: frames are not read from a terminal; redirect standard input\n");
}

}  // namespace
}  // namespace frame2bmp::testing
