// The program as scripts, xargs, cron and cluster jobs run it: nothing waits
// for an answer that nobody will type, nothing hangs on an input, and every
// file not converted shows in the exit status.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "fixture.h"
#include "numbered.h"

namespace frame2bmp::testing {
namespace {

TEST_F(ProgramTest, UnattendedRunsNeverWaitAndSayWhatStands) {
    WriteFile(At("answers"), Bytes{'y', '\n', 'y', '\n'});
    struct Case {
        std::string label;
        std::optional<std::string> input{};
        std::string inputFile{};
        bool leftOpen = false;
        ControllingTerminal session = ControllingTerminal::Inherited;
    };
    const Case cases[] = {
        {.label = "a pipe that says yes", .input = "y\ny\n"},
        {.label = "a file that says yes", .inputFile = At("answers").string()},
        {.label = "closed"},
        {.label = "/dev/null", .inputFile = "/dev/null"},
        {.label = "a pipe nobody writes to or closes", .input = "", .leftOpen = true},
        {.label = "no controlling terminal", .input = "y\n", .session = ControllingTerminal::None},
    };
    struct Policy {
        std::vector<std::string> options;
        int status;
        std::string err;
        bool replaced;
    };
    const Policy policies[] = {
        {{}, 1, NotReplaced("old.dat", "old.BMP"), false},
        {{"-n"}, 0, "", false},
        {{"-f"}, 0, "", true},
    };
    const Bytes bitmap = ExpectedBitmap();
    for (const Case& c : cases) {
        for (const Policy& p : policies) {
            SCOPED_TRACE(c.label + (p.options.empty() ? "" : ", " + p.options[0]));
            for (const char* name : {"new.dat", "old.dat"}) WriteFile(At(name), FixtureFrame());
            fs::remove(At("new.BMP"));
            WriteFile(At("old.BMP"), OLD_OUTPUT);
            RunOptions options{p.options, c.input};
            options.argv.insert(options.argv.end(), {"new.dat", "old.dat"});
            options.inputFile = c.inputFile;
            options.inputLeftOpen = c.leftOpen;
            options.controllingTerminal = c.session;
            options.timeoutSeconds = WAITS_FOR_NOTHING_SECONDS;
            const RunResult r = Run(options, p.status);
            EXPECT_EQ(r.err, p.err);
            EXPECT_TRUE(SameBytes(ReadFile(At("new.BMP")), bitmap));
            EXPECT_TRUE(SameBytes(ReadFile(At("old.BMP")), p.replaced ? bitmap : OLD_OUTPUT));
        }
    }
    // Nothing of the answers was read.
    EXPECT_EQ(ReadFile(At("answers")), (Bytes{'y', '\n', 'y', '\n'}));
}

// A script's loop over a list: every line of the list is a file, none is
// eaten as an answer, and each run that keeps a bitmap says so in its status.
TEST_F(ProgramTest, WhileReadLoopsRunOncePerLine) {
    if (UNDER_EMULATOR) GTEST_SKIP() << SHELL_UNDER_EMULATOR;
    std::string list;
    for (int i = 0; i < 6; ++i) {
        const std::string name = Numbered("f", i);
        WriteFile(At(name + ".dat"), FixtureFrame());
        WriteFile(At(name + ".BMP"), OLD_OUTPUT);
        list += name + ".dat\n";
    }
    list += "y\n";  // a line that would once have been taken for Yes
    WriteFile(At("list"), Bytes(list.begin(), list.end()));
    const RunResult r = RunProgram(
        {{"/bin/sh", "-c", "while read -r f; do \"$0\" \"$f\"; echo \"$f $?\"; done <list", FRAME2BMP_BINARY},
         std::nullopt,
         dir_.string()});
    std::string statuses;
    for (int i = 0; i < 6; ++i) statuses += Numbered("f", i, ".dat 1\n");
    EXPECT_EQ(r.out, statuses + "y 1\n");
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(SameBytes(ReadFile(At(Numbered("f", i, ".BMP"))), OLD_OUTPUT));
    }
}

// An input that would block an open or a read without end: a FIFO that
// nobody writes to, alone or in a batch, never holds the run.
TEST_F(ProgramTest, InputsThatCannotHang) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    ASSERT_EQ(mkfifo(At("fifo.dat").c_str(), 0600), 0);
    const std::string noWriter = Line("fifo.dat", "Read error: 0 bytes, too short for a frame");
    for (const std::string jobs : {"1", "2"}) {
        SCOPED_TRACE("-j " + jobs);
        fs::remove(At("clip1.BMP"));
        RunOptions options{{"-j", jobs, "fifo.dat", "clip1.dat"}};
        options.timeoutSeconds = WAITS_FOR_NOTHING_SECONDS;
        EXPECT_EQ(Run(options, 1).err, noWriter);
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), ExpectedBitmap()));
        EXPECT_FALSE(fs::exists(At("fifo.BMP")));
    }
    // A FIFO with a live writer converts: the writer is there before the
    // run starts (opened read-write, which waits for no reader), and sends
    // the frame in pieces while the run reads.
    const Bytes frame = FixtureFrame();
    std::thread writer([&frame, fd = open(At("fifo.dat").c_str(), O_RDWR | O_CLOEXEC)] {
        if (fd < 0) return;
        [[maybe_unused]] const ssize_t written = write(fd, frame.data(), frame.size());
        close(fd);
    });
    RunOptions live{{"fifo.dat"}};
    live.timeoutSeconds = WAITS_FOR_NOTHING_SECONDS;
    EXPECT_EQ(Run(live, 0).err, "");
    writer.join();
    EXPECT_TRUE(SameBytes(ReadFile(At("fifo.BMP")), ExpectedBitmap()));

    // Process substitution: a pipe named /dev/fd/N.
    if (!UNDER_EMULATOR) {
        const RunResult r = RunProgram({{"/bin/bash", "-c", "\"$0\" -c <(cat clip1.dat) >sub.BMP", FRAME2BMP_BINARY},
                                        std::nullopt,
                                        dir_.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(SameBytes(ReadFile(At("sub.BMP")), ExpectedBitmap()));
    }
}

}  // namespace
}  // namespace frame2bmp::testing
