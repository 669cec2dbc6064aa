// What the tests of the real program share: a frame whose every pixel
// differs, the bitmap it must give (worked out apart from the program's own
// code), and a temporary folder to run in.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "oracle.h"
#include "run_program.h"

namespace frame2bmp::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t FRAME_FILE = 48 + 3 * PLANE;   // 76080
constexpr std::size_t BITMAP_FILE = 54 + 3 * PLANE;  // 76086

// The program's lines on standard error: "frame2bmp: FRAME: TEXT", ended.
// Every line about a file leads with its frame.
inline std::string Line(const std::string& frame, const std::string& text) {
    return "frame2bmp: " + frame + ": " + text + "\n";
}
// The question about the bitmap `output` of `frame`, asked at a terminal,
// which echoes the answer itself: the line is not ended on standard error.
inline std::string Prompt(const std::string& frame = "clip1.dat", const std::string& output = "clip1.BMP") {
    return "frame2bmp: " + frame + ": " + output + ": Output file exists. Replace? [y/N] ";
}
inline const std::string REPLACE_PROMPT = Prompt();
// An existing bitmap that stays because nobody could be asked.
inline std::string NotReplaced(const std::string& frame = "clip1.dat", const std::string& output = "clip1.BMP") {
    return Line(frame, output + " exists; not replaced (-f replaces it)");
}
// The answer typed at a terminal: `options` with its input on a pty.
inline RunOptions Typed(RunOptions options) {
    options.terminalInput = true;
    return options;
}
// The reasons the system gives, as the tests expect them.
inline const std::string NO_SUCH_FILE = ": No such file or directory";
inline const std::string TOO_LONG = ": File name too long";
inline std::string ShortFrame(std::size_t size) {
    return ": " + std::to_string(size) + " bytes, too short for a frame";
}

struct Triple {
    int y, cb, cr;
};

Triple FixtureSample(int row, int column);

// The fixture's header and planes, cut or padded (with bytes to be ignored)
// to `size`.
Bytes FixtureFrame(std::size_t size = FRAME_FILE);

// The fixture's pixel, in exact arithmetic.
std::array<std::uint8_t, 3> ExactBgr(Triple t);

// The whole bitmap file the fixture frame must give.
Bytes ExpectedBitmap();

// The exit status a run must end with, given what it wrote on standard
// error: 1 when it shows a failure notice or a bitmap not replaced, else 0
// (converted, skipped, or an old file kept by -n). A No typed at the
// terminal leaves no line: its tests give the status themselves.
int ExitStatusFor(const std::string& err);

::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want);
Bytes ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const Bytes& bytes);
// The names in a folder, hidden ones included, sorted.
std::vector<std::string> Names(const fs::path& folder);
// What stands at `path`: the label of the first of `known` it holds,
// "nothing" when the name is free, "torn" when it holds none of them.
std::string WhatIsAt(const fs::path& path, const std::vector<std::pair<std::string, Bytes>>& known);

// What stands at the output's name before a run that is killed or meets a
// fault: the three starts the tests try each system call from.
enum class Before {
    Nothing,
    Old,   // an old output; the answer is Yes
    Self,  // the output names the input (frame2bmp clip1.BMP); the answer is Yes
};

struct Scenario {
    std::string label;
    Before before;
};

inline const Scenario SCENARIOS[] = {
    {"new output", Before::Nothing},
    {"replacing, after Yes", Before::Old},
    {"replacing the input itself", Before::Self},
};

// A whole bitmap of the program's layout, its pixels all `fill`: what an
// earlier run of another frame left at the name, which -n keeps quietly.
Bytes OtherBitmap(std::uint8_t fill);

// The old output of Before::Old.
inline const Bytes OLD_OUTPUT = OtherBitmap('3');

// Fills the empty folder `work` as the run starts from `before`, and gives
// that run: the program and its argument, the answer (typed at a terminal),
// the folder.
RunOptions PrepareScenario(const fs::path& work, Before before);

// What may stand at the output's name after a run from `before`, besides
// nothing for a new output (for WhatIsAt).
std::vector<std::pair<std::string, Bytes>> KnownAfter(Before before);

// A table of outcome counts by label, under `title`.
void PrintOutcomes(const std::string& title, const std::map<std::string, std::map<std::string, int>>& table);

// The run of each scenario killed by SIGKILL at every system call it makes,
// one call a run, each run from the folder `fresh` empties (the same folder
// every time). What the output's name holds afterwards is never torn, and
// never nothing where an old file stood. `left` checks what else a killed
// run left in the folder and says it for the table of outcomes, printed
// under `title`. The caller skips where strace cannot run.
void KillAtEveryCall(const std::string& title, const std::function<fs::path()>& fresh,
                     const std::function<std::string(const fs::path& work, Before before)>& left);

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the program in the temporary folder; whatever happens, it must
    // exit by itself with `status`, or else with the status its notices
    // call for (ExitStatusFor), and print nothing on standard output.
    RunResult Run(std::vector<std::string> args, std::optional<std::string> input = std::string());
    RunResult Run(RunOptions options, std::optional<int> status = std::nullopt);
    // The same for a command that runs the program itself (strace, unshare).
    RunResult RunAsIs(RunOptions options, std::optional<int> status = std::nullopt);

    fs::path At(const std::string& relative) const { return dir_ / relative; }

    fs::path dir_;
};

// Links and files of other users, in a folder anyone may write to (not
// sticky): the run as root is the victim, nobody the one who plants a link.
class OtherUsersTest : public ProgramTest {
protected:
    void SetUp() override;

    // The program (a copy nobody may run) as `user`, in `folder`,
    // under strace with `rules` if any; an answer is typed at a terminal.
    RunOptions As(const std::string& user, std::vector<std::string> args, std::string answer, const fs::path& folder,
                  const std::vector<std::string>& rules = {}) const;
    RunResult RunIn(const std::string& user, std::string answer, const std::vector<std::string>& rules = {}) {
        return RunAsIs(As(user, {"clip1.dat"}, std::move(answer), At("shared"), rules));
    }
    // runuser -u user --, or nothing for root.
    static std::vector<std::string> AsUser(const std::string& user);
    // A shell script run as `user`.
    static RunResult ShellAs(const std::string& user, const std::string& script);

    static void Own(const fs::path& path, uid_t user, mode_t mode, gid_t group = gid_t(-1));
    static struct stat Status(const fs::path& path);

    static constexpr uid_t NOBODY = 65534;
    static constexpr uid_t DAEMON = 1;
};

}  // namespace frame2bmp::testing
