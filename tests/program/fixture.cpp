/*
 * Builds the known frame and the bitmap it must become, and the helpers that run the program and
 * judge what it leaves. FixtureSample gives each pixel's Y, Cb and Cr. FixtureFrame lays those
 * samples out as three planes after a 48-byte head, and ExpectedBitmap converts the same samples
 * with ExactBgr, so the two agree by construction. KillAtEveryCall traces one run, reruns the
 * program killed at each traced call, and tallies what WhatIsAt finds at the output. ProgramTest
 * gives each test a fresh temporary folder and checks every exit status against ExitStatusFor,
 * while OtherUsersTest needs root and wraps runs in runuser.
 */
#include "fixture.h"

#include "oracle.h"
#include "system_calls.h"

#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

namespace frame2bmp::testing {

// Different in every row and column and in each plane, so that a flip, a
// mirror or a swapped channel shows.
Triple FixtureSample(int row, int column) {
    // For example, row 2, column 1 gives Y 17, Cb 52 and Cr 762 % 256 = 250.
    Triple t{(row * 7 + column * 3) % 256, (row * 5 + column * 2 + 40) % 256,
             (767 - row * 3 + column) % 256};  // never negative
    // Y 95..173 with Cb 30, Cr 238 is where rounded doubles and exact
    // arithmetic part; the frame avoids it so the reference below stays simple.
    if (t.cb == 30 && t.cr == 238) t.cr = 237;
    return t;
}

Bytes FixtureFrame(std::size_t size) {
    // The frame is made at least FRAME_FILE long so the sample loops always fit; the resize below
    // then cuts it to `size` or keeps a 0x5A tail beyond FRAME_FILE.
    Bytes frame(std::max(size, FRAME_FILE));
    // The 48-byte head gets bytes 0xA0..0xCF, none of which are sample data.
    for (std::size_t i = 0; i < 48; ++i) frame[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (int row = 0; row < HEIGHT; ++row) {
        for (int column = 0; column < WIDTH; ++column) {
            const Triple t = FixtureSample(row, column);
            // The frame is planar: Y sits at 48 + row * WIDTH + column, Cb one PLANE later and Cr
            // two PLANEs later, so row 1, column 2 is at 48 + WIDTH + 2.
            const std::size_t at = 48 + static_cast<std::size_t>(row * WIDTH + column);
            frame[at] = static_cast<std::uint8_t>(t.y);
            frame[at + PLANE] = static_cast<std::uint8_t>(t.cb);
            frame[at + 2 * PLANE] = static_cast<std::uint8_t>(t.cr);
        }
    }
    for (std::size_t i = FRAME_FILE; i < frame.size(); ++i) frame[i] = 0x5A;  // ignored tail
    frame.resize(size);
    return frame;
}

std::array<std::uint8_t, 3> ExactBgr(Triple t) {
    return ExactBgr(t.y, t.cb, t.cr);
}

Bytes ExpectedBitmap() {
    Bytes bmp(BITMAP_HEADER.begin(), BITMAP_HEADER.end());
    // Rows are appended last row first, three bytes per pixel, with nothing added between rows.
    for (int row = HEIGHT - 1; row >= 0; --row) {  // bottom-up
        for (int column = 0; column < WIDTH; ++column) {
            const auto bgr = ExactBgr(FixtureSample(row, column));
            bmp.insert(bmp.end(), bgr.begin(), bgr.end());
        }
    }
    return bmp;
}

Bytes OtherBitmap(std::uint8_t fill) {
    // The header and size match ExpectedBitmap, but every pixel byte is `fill`.
    Bytes bmp(BITMAP_HEADER.size() + 3 * WIDTH * HEIGHT, fill);
    std::copy(BITMAP_HEADER.begin(), BITMAP_HEADER.end(), bmp.begin());
    return bmp;
}

// With Self the input itself is named clip1.BMP, so the output names the input. When anything
// stands at the output name, "y\n" is given on terminal input to answer the replace question.
RunOptions PrepareScenario(const fs::path& work, Before before) {
    const std::string input = before == Before::Self ? "clip1.BMP" : "clip1.dat";
    WriteFile(work / input, FixtureFrame());
    if (before == Before::Old) WriteFile(work / "clip1.BMP", OLD_OUTPUT);
    RunOptions options{{FRAME2BMP_BINARY, input}, std::string(before == Before::Nothing ? "" : "y\n"), work.string()};
    options.terminalInput = before != Before::Nothing;
    return options;
}

// These are the only contents allowed at clip1.BMP after a run stops anywhere; WhatIsAt calls
// anything else "torn".
std::vector<std::pair<std::string, Bytes>> KnownAfter(Before before) {
    std::vector<std::pair<std::string, Bytes>> known = {{"the whole bitmap", ExpectedBitmap()}};
    if (before == Before::Old) known.push_back({"the old file", OLD_OUTPUT});
    if (before == Before::Self) known.push_back({"the frame", FixtureFrame()});
    return known;
}

void PrintOutcomes(const std::string& title, const std::map<std::string, std::map<std::string, int>>& table) {
    std::cout << title << "\n";
    for (const auto& [label, outcomes] : table) {
        for (const auto& [outcome, count] : outcomes) {
            std::cout << "  " << label << ": " << outcome << ": " << count << "\n";
        }
    }
}

void KillAtEveryCall(const std::string& title, const std::function<fs::path()>& fresh,
                     const std::function<std::string(const fs::path& work, Before before)>& left) {
    std::map<std::string, std::map<std::string, int>> table;
    for (const Scenario& s : SCENARIOS) {
        const std::vector<std::pair<std::string, Bytes>> known = KnownAfter(s.before);
        fs::path work = fresh();
        const RunOptions options = PrepareScenario(work, s.before);
        // The traced run is itself a full conversion, so its bitmap is checked right after.
        const std::vector<CallSite> sites = CallSites(options);
        ASSERT_GT(sites.size(), 5u) << "strace saw no system calls";
        EXPECT_TRUE(SameBytes(ReadFile(work / "clip1.BMP"), ExpectedBitmap()))
            << s.label << ": the run that was not killed";

        for (const CallSite& site : sites) {
            SCOPED_TRACE(s.label + ", killed at " + site.Label());
            // Each kill gets a fresh folder, so every run starts from the same state and no
            // earlier kill's leftovers count.
            work = fresh();
            PrepareScenario(work, s.before);
            const RunResult killed = RunProgram(InjectedAt(options, site, "signal=SIGKILL"));
            // Else the call was never made, and nothing was tested there.
            // (strace cannot act at the exec that starts the program: that
            // run goes to its end.)
            if (site.call != "execve") {
                EXPECT_EQ(killed.signal, SIGKILL) << "the run was not killed at " << site.shown;
            }
            const std::string held = WhatIsAt(work / "clip1.BMP", known);
            // An interrupted run must never leave a partial bitmap, and must never remove a file
            // that was already there.
            EXPECT_NE(held, "torn");
            if (s.before != Before::Nothing) {
                EXPECT_NE(held, "nothing");
            }
            // The tally's key joins WhatIsAt's verdict with the text `left` gives for the folder.
            ++table[s.label][held + left(work, s.before)];
        }
    }
    PrintOutcomes(title, table);
}

// Returns 1 when a known notice follows a "frame2bmp: " prefix or a replace is refused, else 0.
// For example, "frame2bmp: clip1.dat: Read error: Input/output error\n" matches ": Read error: "
// and gives 1.
int ExitStatusFor(const std::string& err) {
    // "frame2bmp: FRAME: TEXT", with or without a path and ": reason" after
    // the text.
    for (const std::string notice : {"Can't open file", "Read error", "Can't create file", "Write error"}) {
        // The three endings cover a notice that ends the line, one followed by a reason, and one
        // followed by more text such as "on clip1.BMP".
        for (const std::string& ending : {": " + notice + "\n", ": " + notice + ": ", ": " + notice + " "}) {
            const auto at = err.find(ending);
            // The prefix must start before the match, so a notice's words elsewhere in the output
            // do not count.
            if (at != std::string::npos && err.rfind("frame2bmp: ", at) != std::string::npos) return 1;
        }
    }
    return err.find(" exists; not replaced (-f replaces it)\n") != std::string::npos ? 1 : 0;
}

// Reports the first differing byte rather than two long dumps.
::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
    // Passing both ends makes a length difference show as well; `at` is then the shorter one's
    // size.
    const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (g == got.end() && w == want.end()) return ::testing::AssertionSuccess();
    const auto at = g - got.begin();
    auto failure = ::testing::AssertionFailure();
    failure << "sizes " << got.size() << " and " << want.size() << ", first difference at " << at;
    // Byte values are printed only when both sides have a byte at `at`.
    if (g != got.end() && w != want.end()) failure << ": " << int(*g) << " instead of " << int(*w);
    return failure;
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file reads as no bytes.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string WhatIsAt(const fs::path& path, const std::vector<std::pair<std::string, Bytes>>& known) {
    // symlink_status makes a dangling link count as something being there.
    if (!fs::exists(fs::symlink_status(path))) return "nothing";
    const Bytes now = ReadFile(path);
    for (const auto& [label, bytes] : known) {
        if (now == bytes) return label;
    }
    return "torn";
}

void ProgramTest::SetUp() {
    // mkdtemp fills in the XXXXXX in place, giving each test a folder of its own.
    char name[] = "/tmp/frame2bmp-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
}

void ProgramTest::TearDown() {
    fs::remove_all(dir_);
}

RunResult ProgramTest::Run(std::vector<std::string> args, std::optional<std::string> input) {
    return Run(RunOptions{std::move(args), std::move(input)});
}

RunResult ProgramTest::Run(RunOptions options, std::optional<int> status) {
    // The binary is put in front of the arguments; RunAsIs takes argv exactly as given.
    options.argv.insert(options.argv.begin(), FRAME2BMP_BINARY);
    return RunAsIs(std::move(options), status);
}

RunResult ProgramTest::RunAsIs(RunOptions options, std::optional<int> status) {
    if (options.directory.empty()) options.directory = dir_.string();
    RunResult r = RunProgram(options);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    // Without an explicit status, the expected one is derived from the error text.
    EXPECT_EQ(r.exitCode, status.value_or(ExitStatusFor(r.err))) << r.err;
    EXPECT_EQ(r.out, "");
    return r;
}

void OtherUsersTest::SetUp() {
    ProgramTest::SetUp();
    if (UNDER_EMULATOR) {
        GTEST_SKIP() << "runuser and strace start the program without the emulator, or trace it";
    }
    ASSERT_EQ(geteuid(), 0u) << "needs root, to run as nobody and to own files of two users";
    // Reachable by nobody: the folder, and a copy of the program.
    fs::permissions(dir_, fs::perms(0755));
    fs::create_directory(At("bin"));
    fs::copy_file(FRAME2BMP_BINARY, At("bin/frame2bmp"));
    fs::create_directory(At("shared"));
    // "shared" is writable by everyone, while "victim" keeps its default mode.
    fs::permissions(At("shared"), fs::perms(0777));
    fs::create_directory(At("victim"));
    WriteFile(At("shared/clip1.dat"), FixtureFrame());
}

std::vector<std::string> OtherUsersTest::AsUser(const std::string& user) {
    // Root runs the command directly, with no runuser wrapper.
    if (user == "root") return {};
    return {"/usr/sbin/runuser", "-u", user, "--"};
}

RunResult OtherUsersTest::ShellAs(const std::string& user, const std::string& script) {
    std::vector<std::string> argv = AsUser(user);
    argv.insert(argv.end(), {"/bin/sh", "-c", script});
    return RunProgram(RunOptions{std::move(argv)});
}

RunOptions OtherUsersTest::As(const std::string& user, std::vector<std::string> args, std::string answer,
                              const fs::path& folder, const std::vector<std::string>& rules) const {
    args.insert(args.begin(), At("bin/frame2bmp").string());
    RunOptions options{std::move(args), std::move(answer), folder.string()};
    // A terminal is given for input only when there is an answer to type.
    options.terminalInput = !options.input->empty();
    // Under strace the user wrapper goes to UnderStrace instead of the front of argv.
    if (!rules.empty()) return UnderStrace(options, rules, AsUser(user));
    const std::vector<std::string> wrapper = AsUser(user);
    options.argv.insert(options.argv.begin(), wrapper.begin(), wrapper.end());
    return options;
}

void OtherUsersTest::Own(const fs::path& path, uid_t user, mode_t mode, gid_t group) {
    // When no group is given, the user's id is used as the group id as well.
    ASSERT_EQ(lchown(path.c_str(), user, group == gid_t(-1) ? user : group), 0);
    // chmod follows links, so links keep their mode and only their owner changes.
    if (!fs::is_symlink(fs::symlink_status(path))) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
}

struct stat OtherUsersTest::Status(const fs::path& path) {
    struct stat status {};
    // A failed lstat leaves the status all zero.
    lstat(path.c_str(), &status);
    return status;
}

}  // namespace frame2bmp::testing
