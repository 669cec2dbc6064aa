// frame2bmp --clean: the hidden temporaries of runs that died are removed,
// those of a run that lives are never touched, and what cannot be proven
// dead stays, said.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fixture.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

bool IsTemporary(const std::string& name) {
    return name.starts_with(".") && name.find(".frame2bmp-") != std::string::npos;
}

std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> names = Names(folder);
    std::erase_if(names, [](const std::string& name) { return !IsTemporary(name); });
    return names;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string Summary(std::size_t removed, std::size_t held, std::size_t failed) {
    return "frame2bmp: " + std::to_string(removed) + " temporaries removed, " + std::to_string(held) +
           " in use by running conversions, " + std::to_string(failed) + " failed\n";
}

constexpr int FILES = 40;

// Runs whose temporaries wait under their names at a call: a group of
// bitmaps waiting for its flush, or one replacement before its rename.
// How many wait is not fixed: a group is also flushed once it has waited
// 0.2 s, which a busy machine may reach before the group is full.
struct Waiting {
    std::string label;
    std::vector<std::string> options;
    int files;
    bool old;          // each frame's bitmap stands already
    std::string call;  // held or killed at its first call of this kind
    bool wholeRun;     // the held thread is the run's only one: nothing else changes meanwhile
};

const Waiting WAITING[] = {
    {"replacements waiting for their group's flush", {"-f", "-j", "1"}, FILES, true, "syncfs", true},
    {"new bitmaps waiting for their group's flush, --sync", {"--sync", "-j", "1"}, FILES, false, "syncfs", true},
    {"replacements on two threads, waiting for a flush", {"-f", "-j", "2"}, FILES, true, "syncfs", false},
    {"one replacement before its rename", {"-f"}, 1, true, "renameat", true},
};

class CleanTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
        ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
        // A copy of its own, by whose path the held run is found.
        fs::create_directory(At("bin"));
        fs::copy_file(FRAME2BMP_BINARY, At("bin/frame2bmp"));
    }

    // The folder d/ as `w` starts, and the run of `w` in it.
    RunOptions Prepare(const Waiting& w) {
        fs::remove_all(At("d"));
        fs::create_directory(At("d"));
        RunOptions options({At("bin/frame2bmp").string()}, std::string(), At("d").string());
        options.argv.insert(options.argv.end(), w.options.begin(), w.options.end());
        for (int i = 0; i < w.files; ++i) {
            WriteFile(At("d/" + std::to_string(i) + ".dat"), FixtureFrame());
            if (w.old) WriteFile(At("d/" + std::to_string(i) + ".BMP"), OLD_OUTPUT);
            options.argv.push_back(std::to_string(i) + ".dat");
        }
        return options;
    }

    // The call of `w` at which its temporaries wait (a whole run).
    static std::optional<CallSite> WaitsAt(const Waiting& w, const RunOptions& options) {
        for (const CallSite& site : CallSites(options)) {
            const bool renamesTemporary = site.call.starts_with("renameat") &&
                                          IsTemporary(site.shown.substr(site.shown.find('"') + 1));
            if (site.call == w.call || (w.call == "renameat" && renamesTemporary)) return site;
        }
        return std::nullopt;
    }

    // frame2bmp --clean -v d (never the copy under test).
    RunResult Clean(const std::vector<std::string>& folders = {"d"}) {
        RunOptions options({FRAME2BMP_BINARY, "--clean", "-v"}, std::string(), dir_.string());
        options.argv.insert(options.argv.end(), folders.begin(), folders.end());
        return RunProgram(options);
    }

    void ExpectEveryBitmapWhole(const Waiting& w, bool orOld) {
        for (int i = 0; i < w.files; ++i) {
            const std::string held = WhatIsAt(At("d/" + std::to_string(i) + ".BMP"),
                                              {{"new", ExpectedBitmap()}, {"old", OLD_OUTPUT}});
            EXPECT_TRUE(held == "new" || (orOld && held == (w.old ? "old" : "nothing"))) << i << ": " << held;
        }
    }
};

// A cleaner run while a run waits with its temporaries named: every one is
// the live run's, and stays; the run then names them all.
TEST_F(CleanTest, ALiveRunsTemporariesAreNeverTouched) {
    for (const Waiting& w : WAITING) {
        SCOPED_TRACE(w.label);
        const std::optional<CallSite> site = WaitsAt(w, Prepare(w));
        ASSERT_TRUE(site.has_value()) << "no " << w.call;
        const RunOptions options = Prepare(w);
        std::vector<std::string> before;
        std::vector<std::string> after;
        RunResult cleaned;
        const auto clean = [&] {
            before = Temporaries(At("d"));
            cleaned = Clean();
            after = Temporaries(At("d"));
        };
        bool held = false;
        const RunResult r = RunHeldAt(options, *site, At("bin/frame2bmp").string(), clean, held);
        ASSERT_TRUE(held) << "the run was never seen waiting at " << site->Label();
        EXPECT_TRUE(r.exited && r.exitCode == 0) << r.exitCode << ": " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(before.empty());
        // On two threads the other goes on meanwhile, making and naming
        // temporaries of its own: what the cleaner found it kept, and a
        // temporary taken from the run would have failed its bitmap.
        if (w.wholeRun) {
            EXPECT_EQ(after, before) << "the cleaner took a live run's temporary";
        }
        EXPECT_EQ(cleaned.exitCode, 0) << cleaned.err;
        const std::size_t kept = Count(cleaned.err, ": kept: a running conversion holds it\n");
        EXPECT_GE(kept, w.wholeRun ? before.size() : 1) << cleaned.err;
        EXPECT_EQ(Count(cleaned.err, "\n"), kept + 1) << cleaned.err;
        EXPECT_TRUE(cleaned.err.ends_with(Summary(0, kept, 0))) << cleaned.err;
        EXPECT_EQ(Temporaries(At("d")), std::vector<std::string>{});
        ExpectEveryBitmapWhole(w, false);
    }
}

// The same runs killed there (SIGKILL: no handler runs) leave their
// temporaries; the cleaner removes every one, and what the names hold is
// untouched.
TEST_F(CleanTest, ADeadRunsTemporariesAreRemoved) {
    for (const Waiting& w : WAITING) {
        SCOPED_TRACE(w.label);
        const std::optional<CallSite> site = WaitsAt(w, Prepare(w));
        ASSERT_TRUE(site.has_value()) << "no " << w.call;
        const RunOptions options = Prepare(w);
        const RunResult killed = RunProgram(InjectedAt(options, *site, "signal=SIGKILL"));
        EXPECT_FALSE(killed.exited);
        const std::vector<std::string> left = Temporaries(At("d"));
        ASSERT_FALSE(left.empty()) << "nothing was left to clean";
        const RunResult cleaned = Clean();
        EXPECT_EQ(cleaned.exitCode, 0) << cleaned.err;
        EXPECT_EQ(Count(cleaned.err, ": removed: no running conversion held it\n"), left.size()) << cleaned.err;
        EXPECT_TRUE(cleaned.err.ends_with(Summary(left.size(), 0, 0))) << cleaned.err;
        EXPECT_EQ(Temporaries(At("d")), std::vector<std::string>{});
        ExpectEveryBitmapWhole(w, true);
        // Nothing left: a second clean finds nothing, and says nothing
        // without -v.
        EXPECT_EQ(Clean().err, Summary(0, 0, 0));
        RunOptions quiet({FRAME2BMP_BINARY, "--clean", "d"}, std::string(), dir_.string());
        const RunResult silent = RunProgram(quiet);
        EXPECT_EQ(silent.exitCode, 0);
        EXPECT_EQ(silent.err, "");
    }
}

// Only the program's own names of regular files are looked at; a path is
// named as given, and a folder that cannot be read fails the run.
TEST_F(CleanTest, OnlyTheProgramsOwnTemporariesAreLookedAt) {
    fs::create_directories(At("d/sub"));
    const std::vector<std::string> others = {"clip.BMP", ".clip.BMP", "clip.BMP.frame2bmp-abc123",
                                             ".clip.BMP.frame2bmp-ABC123", ".clip.BMP.frame2bmp-abc12"};
    for (const std::string& name : others) WriteFile(At("d/" + name), OLD_OUTPUT);
    ASSERT_EQ(mkfifo(At("d/.fifo.BMP.frame2bmp-abc123").c_str(), 0600), 0);
    fs::create_directory(At("d/.folder.BMP.frame2bmp-abc123"));
    fs::create_symlink("clip.BMP", At("d/.link.BMP.frame2bmp-abc123"));
    WriteFile(At("d/sub/.deeper.BMP.frame2bmp-abc123"), OLD_OUTPUT);
    WriteFile(At("d/.clip.BMP.frame2bmp-k3qz7a"), OLD_OUTPUT);
    WriteFile(At("d/.frame2bmp-0000zz"), {});
    const std::vector<std::string> kept = {".clip.BMP",
                                           ".clip.BMP.frame2bmp-ABC123",
                                           ".clip.BMP.frame2bmp-abc12",
                                           ".fifo.BMP.frame2bmp-abc123",
                                           ".folder.BMP.frame2bmp-abc123",
                                           ".link.BMP.frame2bmp-abc123",
                                           "clip.BMP",
                                           "clip.BMP.frame2bmp-abc123",
                                           "sub"};

    const RunResult r = Clean({"d/", "missing"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string removed = ": removed: no running conversion held it\n";
    EXPECT_NE(r.err.find("frame2bmp: d/.clip.BMP.frame2bmp-k3qz7a" + removed), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("frame2bmp: d/.frame2bmp-0000zz" + removed), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("frame2bmp: missing: can't read the folder: No such file or directory\n"), std::string::npos)
        << r.err;
    EXPECT_TRUE(r.err.ends_with(Summary(2, 0, 1))) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 4u) << r.err;
    EXPECT_EQ(Names(At("d")), kept);
    EXPECT_TRUE(fs::exists(At("d/sub/.deeper.BMP.frame2bmp-abc123")));

    // --clean takes folders and -v, no option of a conversion.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--clean"}, {"--clean", "-f", "d"}, {"--clean", "-j", "2", "d"}, {"--clean", "--sync", "d"}}) {
        SCOPED_TRACE(args[1 % args.size()]);
        RunOptions options(args);
        options.argv.insert(options.argv.begin(), FRAME2BMP_BINARY);
        EXPECT_EQ(RunProgram(options).exitCode, 2);
    }
}

// What cannot be proven dead, or cannot be removed, stays, and the line says
// why: a temporary of root's that nobody may not open, one in a folder
// nobody may not write.
TEST_F(OtherUsersTest, CleaningWhatCannotBeProvenOrRemovedFailsSaid) {
    fs::create_directory(At("shared/d"));
    WriteFile(At("shared/d/.private.BMP.frame2bmp-abc123"), OLD_OUTPUT);
    Own(At("shared/d/.private.BMP.frame2bmp-abc123"), 0, 0600);
    fs::create_directory(At("closed"));
    WriteFile(At("closed/.readable.BMP.frame2bmp-abc123"), OLD_OUTPUT);
    Own(At("closed/.readable.BMP.frame2bmp-abc123"), 0, 0644);
    Own(At("closed"), 0, 0755);
    const RunResult r = ShellAs("nobody", "cd " + dir_.string() + " && bin/frame2bmp --clean shared/d closed");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, Line("shared/d/.private.BMP.frame2bmp-abc123",
                          "kept: can't tell whether a running conversion holds it: Permission denied") +
                         Line("closed/.readable.BMP.frame2bmp-abc123", "can't remove it: Permission denied"));
    EXPECT_TRUE(fs::exists(At("shared/d/.private.BMP.frame2bmp-abc123")));
    EXPECT_TRUE(fs::exists(At("closed/.readable.BMP.frame2bmp-abc123")));
}

}  // namespace
}  // namespace frame2bmp::testing
