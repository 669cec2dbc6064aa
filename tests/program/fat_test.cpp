// A FAT file system through FUSE (Debian's fusefat): no unnamed files, no
// RENAME_NOREPLACE, no hard links. Every run still gets its bitmap, and a
// run killed anywhere leaves at the output's name the old file or the whole
// new one; a hidden temporary file may be left beside it there.

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "fixture.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

class FatThroughFuseTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse here: FUSE file systems cannot be mounted";
        for (const char* tool : {"/usr/bin/fusefat", "/usr/sbin/mkfs.vfat", "/usr/bin/fusermount"}) {
            ASSERT_EQ(access(tool, X_OK), 0) << tool << " (Debian's fusefat, dosfstools, fuse3) is needed";
        }
        const fs::path image = At("fat.img");
        WriteFile(image, {});
        fs::resize_file(image, 16 << 20);
        const RunResult made = RunProgram({{"/usr/sbin/mkfs.vfat", image.string()}});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        mount_ = At("fat");
        fs::create_directory(mount_);

        // In the foreground, so that this process knows the daemon it started.
        daemon_ = fork();
        if (daemon_ == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execl("/usr/bin/fusefat", "fusefat", "-f", "-o", "rw+", image.c_str(), mount_.c_str(), nullptr);
            _exit(127);
        }
        ASSERT_GT(daemon_, 0);
        struct stat outside {};
        stat(dir_.c_str(), &outside);
        for (int i = 0; i < 200 && !Mounted(outside.st_dev); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(Mounted(outside.st_dev)) << "fusefat did not mount " << image;
    }

    void TearDown() override {
        if (daemon_ > 0) {
            RunProgram({{"/usr/bin/fusermount", "-u", mount_.string()}});
            int status = 0;
            bool ended = false;
            for (int i = 0; i < 600 && !ended; ++i) {
                ended = waitpid(daemon_, &status, WNOHANG) == daemon_;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!ended) {
                ADD_FAILURE() << "fusefat did not end when unmounted";
                kill(daemon_, SIGTERM);
                waitpid(daemon_, &status, 0);
                RunProgram({{"/usr/bin/fusermount", "-u", "-z", mount_.string()}});
            }
        }
        ProgramTest::TearDown();
    }

    bool Mounted(dev_t outside) const {
        struct stat inside {};
        return stat(mount_.c_str(), &inside) == 0 && inside.st_dev != outside;
    }

    // The folder on FAT, emptied.
    fs::path Work() const {
        const fs::path work = mount_ / "work";
        fs::remove_all(work);
        fs::create_directory(work);
        return work;
    }

    fs::path mount_;
    pid_t daemon_ = -1;
};

TEST_F(FatThroughFuseTest, EveryRunGetsItsBitmap) {
    for (const Scenario& s : SCENARIOS) {
        SCOPED_TRACE(s.label);
        const fs::path work = Work();
        const std::string asked = s.before == Before::Nothing ? ""
                                  : s.before == Before::Self  ? Prompt("clip1.BMP")
                                                              : REPLACE_PROMPT;
        EXPECT_EQ(RunAsIs(PrepareScenario(work, s.before)).err, asked);
        EXPECT_TRUE(SameBytes(ReadFile(work / "clip1.BMP"), ExpectedBitmap()));
        const std::vector<std::string> names = s.before == Before::Self
                                                   ? std::vector<std::string>{"clip1.BMP"}
                                                   : std::vector<std::string>{"clip1.BMP", "clip1.dat"};
        EXPECT_EQ(Names(work), names);
    }
}

TEST_F(FatThroughFuseTest, KilledAtAnySystemCallLeavesTheOldOrTheWholeNew) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const Bytes bitmap = ExpectedBitmap();
    // Beside what the name held: what was left, hidden, beside it.
    const auto left = [&](const fs::path& work, Before) {
        std::string hidden;
        for (const auto& name : Names(work)) {
            if (name == "clip1.BMP" || name == "clip1.dat") continue;
            EXPECT_EQ(name[0], '.') << "left " << name << ", not hidden";
            const Bytes content = ReadFile(work / name);
            hidden += content.empty()     ? " and an empty temporary file"
                      : content == bitmap ? " and a whole temporary bitmap"
                                          : " and a partial temporary file";
        }
        return hidden;
    };
    KillAtEveryCall(
        "On FAT through FUSE, killed at every system call of a run:", [this] { return Work(); }, left);
}

// A batch on four threads, each holding a temporary name (no unnamed files
// here), ended by a signal that strace sends to each thread at its n-th
// call of a kind, so that several threads handle one at once; a name is
// slow to remove through FUSE. However the handlers meet, the process dies
// only once every name held is gone: no temporary, the program's or FUSE's
// (.fuse_hidden), stays.
TEST_F(FatThroughFuseTest, SignalsOnSeveralThreadsLeaveNothingBehind) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    std::vector<std::string> args = {FRAME2BMP_BINARY, "-f", "-j", "4"};
    for (int i = 0; i < 24; ++i) args.push_back(std::to_string(i) + ".dat");
    std::map<std::string, std::map<std::string, int>> table;
    for (const std::string signal : {"SIGTERM", "SIGINT", "SIGHUP"}) {
        for (const std::string call : {"openat", "close", "renameat"}) {
            for (const int n : {2, 4}) {
                SCOPED_TRACE(signal + " at the " + std::to_string(n) + "th " + call + " of each thread");
                const fs::path work = Work();
                for (int i = 0; i < 24; ++i) {
                    WriteFile(work / (std::to_string(i) + ".dat"), FixtureFrame());
                    WriteFile(work / (std::to_string(i) + ".BMP"), OLD_OUTPUT);
                }
                const RunResult r = RunProgram(
                    UnderStrace(RunOptions(args, "", work.string()),
                                {"trace=" + call + ",unlinkat",
                                 "inject=" + call + ":signal=" + signal + ":when=" + std::to_string(n),
                                 "inject=unlinkat:delay_enter=20000"}));
                EXPECT_FALSE(r.exited) << "status " << r.exitCode << ": " << r.err;
                std::string left;
                for (const std::string& name : Names(work)) {
                    if (name[0] != '.') continue;
                    left += name.starts_with(".fuse_hidden") ? " FUSE's" : " the program's";
                }
                EXPECT_EQ(left, "");
                for (int i = 0; i < 24; ++i) {
                    const std::string held = WhatIsAt(work / (std::to_string(i) + ".BMP"),
                                                      {{"old", OLD_OUTPUT}, {"new", ExpectedBitmap()}});
                    EXPECT_TRUE(held == "old" || held == "new") << i << ": " << held;
                }
                ++table[signal][left.empty() ? "nothing left" : "left" + left];
            }
        }
    }
    PrintOutcomes("On FAT through FUSE, -j 4 ended by a signal on each thread:", table);
}

// FAT finds a name whatever the case of its letters: A.raw's bitmap A.BMP
// is a.dat's a.BMP, which this run wrote, and FUSE numbers the two
// spellings apart. The later frame fails, on one thread or several.
TEST_F(FatThroughFuseTest, ARunNeverOverwritesItsOwnBitmapInAnotherCase) {
    Bytes other = FixtureFrame();
    for (std::size_t i = 48; i < other.size(); ++i) other[i] = static_cast<std::uint8_t>(other[i] + 77);
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("-j " + jobs);
        const fs::path work = Work();
        WriteFile(work / "a.dat", FixtureFrame());
        WriteFile(work / "b.dat", other);
        WriteFile(work / "A.raw", other);
        const RunResult r = RunAsIs(
            RunOptions({FRAME2BMP_BINARY, "-f", "-j", jobs, "a.dat", "b.dat", "A.raw"}, "", work.string()));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, Line("A.raw", "Can't create file A.BMP: written from a.dat in this run"));
        EXPECT_TRUE(SameBytes(ReadFile(work / "a.BMP"), ExpectedBitmap()));
        EXPECT_EQ(Names(work), (std::vector<std::string>{"A.raw", "a.BMP", "a.dat", "b.BMP", "b.dat"}));
    }
}

// No unnamed files here: the replacement is made under a temporary name.
// The open that makes it answered with a descriptor the run had already,
// standard output (as a file system in user space or a wrapper could;
// strace's retval=1), a file or a device (a node of /dev/null's own) outside:
// the old file's mode goes to nothing but the file the run made, and the
// bitmap into nothing else.
TEST_F(FatThroughFuseTest, ProtectionsGoOnlyToTheFileMade) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const Bytes old = {'o', 'l', 'd'};
    const Bytes content = {'s', 't', 'a', 'y'};
    const RunOptions run({FRAME2BMP_BINARY, "-f", "clip1.dat"}, "", (mount_ / "work").string());
    const auto prepare = [&] {
        const fs::path work = Work();
        WriteFile(work / "clip1.dat", FixtureFrame());
        WriteFile(work / "clip1.BMP", old);
    };
    prepare();
    int temporary = 0;
    for (const CallSite& site : CallSites(run)) {
        if (site.call == "openat" && site.shown.find("O_EXCL") != std::string::npos) temporary = site.n;
    }
    ASSERT_GT(temporary, 0) << "the run made no temporary name";
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "standard output a device" : "standard output a file");
        const fs::path victim = At(device ? "null" : "out");
        if (device && mknod(victim.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            std::cout << "No device node made here (" << std::strerror(errno) << "): only a file is tried\n";
            continue;
        }
        if (!device) WriteFile(victim, content);
        ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
        prepare();
        RunOptions injected = UnderStrace(run, {"inject=openat:retval=1:when=" + std::to_string(temporary)});
        injected.outputFile = victim.string();
        EXPECT_EQ(RunAsIs(injected).err,
                  Line("clip1.dat", "Can't create file clip1.BMP: File descriptor in bad state"));
        struct stat now {};
        ASSERT_EQ(stat(victim.c_str(), &now), 0);
        EXPECT_EQ(now.st_mode & 07777, 0666u);
        if (!device) {
            EXPECT_TRUE(SameBytes(ReadFile(victim), content));
        }
        EXPECT_TRUE(SameBytes(ReadFile(mount_ / "work/clip1.BMP"), old));
        EXPECT_EQ(Names(mount_ / "work"), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
    }
}

}  // namespace
}  // namespace frame2bmp::testing
