// A signal that ends a run (Ctrl-C, scancel, a time limit, a closed
// terminal, Ctrl-\ for a core dump) leaves nothing behind: no temporary
// name of any thread, and at every output's name the old bitmap or the
// whole new one.

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "fixture.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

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
                injected.push_back(std::string("inject=")
                                       .append(site.call)
                                       .append(":signal=")
                                       .append(name)
                                       .append(":when=")
                                       .append(std::to_string(site.n)));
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
    for (const std::string call : {"renameat", "openat", "writev"}) {
        SCOPED_TRACE(call);
        RunOptions options{args};
        options.argv.insert(options.argv.begin(), FRAME2BMP_BINARY);
        options.directory = dir_.string();
        const RunResult r = RunProgram(
            UnderStrace(options, {"trace=" + call, "inject=" + call + ":signal=SIGTERM:when=20"}));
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
