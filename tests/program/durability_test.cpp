// What reaches the disk, and when, seen in the system calls the real program
// makes (strace), and what a later run makes of what a crash leaves at a
// name. The crash itself, on real file systems: tests/durability/.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "fixture.h"
#include "numbered.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

bool Flushes(const CallSite& site) {
    return site.call == "fdatasync" || site.call == "fsync" || site.call == "syncfs";
}

// The bitmap a call gives its final name, if it names one: a link or a
// rename onto NAME.BMP.
bool NamesBitmap(const CallSite& site) {
    if (site.call != "linkat" && site.call != "renameat" && site.call != "renameat2") return false;
    const std::size_t last = site.shown.rfind(".BMP\"");
    return last != std::string::npos && site.shown.rfind(", \"", last) != std::string::npos &&
           site.shown[site.shown.rfind(", \"", last) + 3] != '.';
}

bool WritesBitmap(const CallSite& site) {
    return site.call == "writev" && site.shown.find("iov_len=54}") != std::string::npos;
}

struct Order {
    int named = 0;           // bitmaps given their names
    int namedUnflushed = 0;  // of them, named with a bitmap written since the last flush
    int flushes = 0;
    bool flushedAfterLastName = false;
};

Order OrderOf(const std::vector<CallSite>& sites) {
    Order order;
    bool unflushed = false;
    for (const CallSite& site : sites) {
        if (WritesBitmap(site)) unflushed = true;
        if (Flushes(site)) {
            ++order.flushes;
            unflushed = false;
            order.flushedAfterLastName = order.named > 0;
        }
        if (NamesBitmap(site)) {
            ++order.named;
            order.namedUnflushed += unflushed ? 1 : 0;
            order.flushedAfterLastName = false;
        }
    }
    return order;
}

// A replacement's data is on disk before it takes the old file's name;
// --sync puts a new bitmap's data there before its name, and the name after;
// a batch flushes in groups, not a file at a time; a new bitmap without
// --sync pays no flush.
TEST_F(ProgramTest, DataReachesTheDiskBeforeTheName) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    constexpr int FILES = 40;
    const struct {
        std::string label;
        std::vector<std::string> options;
        int files;
        bool old;           // each frame's bitmap stands already
        bool flushesData;   // every bitmap's data flushed before its name
        bool flushesNames;  // and the names after
        int mostFlushes;
        int groupFlushes;  // what one group pays
    } cases[] = {
        {"one new bitmap", {}, 1, false, false, false, 0, 0},
        {"one replacement", {"-f"}, 1, true, true, false, 1, 1},
        {"one new bitmap, --sync", {"--sync"}, 1, false, true, true, 2, 2},
        {"one replacement, --sync", {"-f", "--sync"}, 1, true, true, true, 2, 2},
        {"new bitmaps", {"-j", "1"}, FILES, false, false, false, 0, 0},
        // 40 files: two groups, each flushed once (and once more for the
        // names with --sync).
        {"replacements", {"-f", "-j", "1"}, FILES, true, true, false, 2, 1},
        {"new bitmaps, --sync", {"--sync", "-j", "1"}, FILES, false, true, true, 4, 2},
        {"replacements, --sync", {"-f", "--sync", "-j", "1"}, FILES, true, true, true, 4, 2},
    };
    // A group is also flushed before it is full once its first file has
    // waited 0.2 s (the program's hold limit), as a run under strace on a
    // loaded machine may: each such group took that long of the run, so the
    // run's own length bounds how many more groups there were (on a quiet
    // machine, none), and the count holds whatever the timing.
    constexpr auto HOLD_LIMIT = std::chrono::milliseconds(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(At("d"));
        fs::create_directory(At("d"));
        RunOptions options({FRAME2BMP_BINARY}, std::string(), At("d").string());
        options.argv.insert(options.argv.end(), c.options.begin(), c.options.end());
        for (int i = 0; i < c.files; ++i) {
            WriteFile(At(Numbered("d/f", i, ".dat")), FixtureFrame());
            if (c.old) WriteFile(At(Numbered("d/f", i, ".BMP")), OLD_OUTPUT);
            options.argv.push_back(Numbered("f", i, ".dat"));
        }
        const auto start = std::chrono::steady_clock::now();
        const Order order = OrderOf(CallSites(options));
        const auto took = std::chrono::steady_clock::now() - start;
        const int earlyGroups = std::min(static_cast<int>(took / HOLD_LIMIT), c.files - 1);
        EXPECT_EQ(order.named, c.files);
        if (c.flushesData) {
            EXPECT_EQ(order.namedUnflushed, 0) << "a bitmap took its name before its data was flushed";
        } else {
            EXPECT_EQ(order.flushes, 0) << "a new bitmap without --sync paid a flush";
        }
        if (c.flushesNames) {
            EXPECT_TRUE(order.flushedAfterLastName) << "the last name was not flushed";
        }
        EXPECT_LE(order.flushes, c.mostFlushes + earlyGroups * c.groupFlushes)
            << "over a run of " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        for (int i = 0; i < c.files; ++i) {
            EXPECT_TRUE(SameBytes(ReadFile(At(Numbered("d/f", i, ".BMP"))), ExpectedBitmap()));
        }
    }
}

// --sync puts a bitmap written to standard output on disk where standard
// output is a file (frame2bmp --sync -c clip1.dat > clip1.BMP), and a flush
// that fails is a Write error; a pipe holds nothing a disk could lose.
TEST_F(ProgramTest, SyncFlushesStandardOutputWhereItIsAFile) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    WriteFile(At("clip1.dat"), FixtureFrame());
    const struct {
        std::string label;
        std::vector<std::string> args;
        bool toFile;
        bool flushed;
    } cases[] = {
        {"-c to a file, --sync", {"--sync", "-c", "clip1.dat"}, true, true},
        {"- to a file, --sync", {"--sync", "-"}, true, true},
        {"-c to a file", {"-c", "clip1.dat"}, true, false},
        {"-c to a pipe, --sync", {"--sync", "-c", "clip1.dat"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(At("out.BMP"), {});
        RunOptions options({FRAME2BMP_BINARY}, std::string(), dir_.string());
        options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
        if (c.args.back() == "-") options.inputFile = At("clip1.dat").string();
        if (c.toFile) options.outputFile = At("out.BMP").string();
        int flushes = 0;
        for (const CallSite& site : CallSites(options)) {
            flushes += Flushes(site) && site.shown.find("(1)") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(flushes, c.flushed ? 1 : 0);
        if (c.toFile) {
            EXPECT_TRUE(SameBytes(ReadFile(At("out.BMP")), ExpectedBitmap()));
        }
    }
    WriteFile(At("out.BMP"), {});
    RunOptions failing({FRAME2BMP_BINARY, "--sync", "-c", "clip1.dat"}, std::string(), dir_.string());
    failing.outputFile = At("out.BMP").string();
    const RunResult r = RunAsIs(UnderStrace(failing, {"inject=fdatasync:error=EIO"}), 1);
    EXPECT_EQ(r.err, Line("clip1.dat", "Write error on (standard output): Input/output error"));
}

// What a crash leaves at a name: an empty file (a bitmap whose data never
// reached the disk) holds nothing to lose and is replaced unasked; any other
// file that is no whole bitmap is not taken for done. A whole bitmap of any
// program's, by the rule that skips one given as a frame, is kept.
TEST_F(ProgramTest, WhatACrashLeavesIsNeverTakenForDone) {
    const auto little32 = [](Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    Bytes wrongHeader = OLD_OUTPUT;
    wrongHeader[18] ^= 1;  // the width: 177 pixels' rows no longer fit
    // The same bitmap as another program writes it (ImageMagick's BMP3):
    // 2835 pixels a metre, 72 dots an inch, where this program says 0.
    Bytes otherProgram = ExpectedBitmap();
    little32(otherProgram, 38, 2835);
    little32(otherProgram, 42, 2835);
    // A 2 x 2 24-bit bitmap: a whole bitmap of another size (rows of 6
    // bytes, padded to 8).
    Bytes small(54 + 16, 0x5a);
    const std::uint32_t header[] = {0, 0, 54, 40, 2, 2, 0, 0, 16, 2835, 2835, 0, 0};
    for (std::size_t i = 0; i < std::size(header); ++i) little32(small, 2 + 4 * i, header[i]);
    small[0] = 'B';
    small[1] = 'M';
    little32(small, 2, static_cast<std::uint32_t>(small.size()));
    small[26] = 1;  // one plane
    small[27] = 0;
    small[28] = 24;  // bits a pixel
    small[29] = 0;
    // A bitmap whose end is missing: its size field says more than it holds.
    Bytes torn = otherProgram;
    torn.resize(torn.size() - 1000);
    const struct {
        std::string label;
        Bytes before;
    } standing[] = {
        {"empty", {}},
        {"cut short", Bytes(OLD_OUTPUT.begin(), OLD_OUTPUT.begin() + 40000)},
        {"another layout", wrongHeader},
        {"a whole bitmap", OLD_OUTPUT},
        {"another program's bitmap", otherProgram},
        {"a bitmap of another size", small},
        {"a torn bitmap", torn},
        {"text of a bitmap's length", Bytes(OLD_OUTPUT.size(), 'x')},
    };
    const std::string notWhole = " exists; not replaced (-f replaces it): not a whole bitmap";
    const struct {
        std::string standing;
        std::vector<std::string> options;
        int status;
        std::string err;
        bool replaced;
    } cases[] = {
        {"empty", {"-n"}, 0, "", true},
        {"empty", {}, 0, "", true},  // nobody to ask, nothing to lose
        {"empty", {"-f"}, 0, "", true},
        {"cut short", {"-n"}, 1, Line("clip1.dat", "clip1.BMP" + notWhole), false},
        {"another layout", {"-n"}, 1, Line("clip1.dat", "clip1.BMP" + notWhole), false},
        {"a whole bitmap", {"-n"}, 0, "", false},
        {"another program's bitmap", {"-n"}, 0, "", false},
        {"a bitmap of another size", {"-n"}, 0, "", false},
        {"a torn bitmap", {"-n"}, 1, Line("clip1.dat", "clip1.BMP" + notWhole), false},
        {"text of a bitmap's length", {"-n"}, 1, Line("clip1.dat", "clip1.BMP" + notWhole), false},
        {"cut short", {}, 1, NotReplaced(), false},
        {"cut short", {"-f"}, 0, "", true},
    };
    WriteFile(At("clip1.dat"), FixtureFrame());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standing);
        SCOPED_TRACE(c.options.empty() ? std::string("asked") : c.options[0]);
        const auto before = std::find_if(std::begin(standing), std::end(standing),
                                         [&](const auto& s) { return s.label == c.standing; });
        ASSERT_NE(before, std::end(standing));
        WriteFile(At("clip1.BMP"), before->before);
        std::vector<std::string> args = c.options;
        args.push_back("clip1.dat");
        EXPECT_EQ(Run(RunOptions(args), c.status).err, c.err);
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), c.replaced ? ExpectedBitmap() : before->before));
    }
    // Another program's bitmap is kept and said to be, as this program's is.
    WriteFile(At("clip1.BMP"), otherProgram);
    EXPECT_EQ(Run(RunOptions({"-n", "-v", "clip1.dat"}), 0).err, Line("clip1.dat", "kept clip1.BMP"));
    // -v counts what is no whole bitmap as not replaced, not as kept.
    WriteFile(At("clip2.dat"), FixtureFrame());
    WriteFile(At("clip2.BMP"), OLD_OUTPUT);
    WriteFile(At("clip1.BMP"), Bytes(100, 1));
    EXPECT_EQ(Run(RunOptions({"-n", "-v", "clip1.dat", "clip2.dat"}), 1).err,
              Line("clip1.dat", "clip1.BMP" + notWhole) + Line("clip2.dat", "kept clip2.BMP") +
                  "frame2bmp: 2 frames: 1 kept, 1 not replaced\n");
}

// A flush that fails in a batch fails every bitmap of its group, and each
// old bitmap stays; nothing is left behind.
TEST_F(ProgramTest, AFailedGroupFlushKeepsEveryOldBitmap) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    std::vector<std::string> args = {FRAME2BMP_BINARY, "-f", "-j", "1"};
    std::string err;
    for (int i = 0; i < 5; ++i) {
        WriteFile(At(Numbered("f", i, ".dat")), FixtureFrame());
        WriteFile(At(Numbered("f", i, ".BMP")), OLD_OUTPUT);
        args.push_back(Numbered("f", i, ".dat"));
        err += Line(Numbered("f", i, ".dat"), "Write error on " + Numbered("f", i, ".BMP: Input/output error"));
    }
    const std::vector<std::string> namesBefore = Names(dir_);
    const RunResult r = RunAsIs(
        UnderStrace(RunOptions(args, std::string(), dir_.string()), {"inject=syncfs:error=EIO"}), 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(Names(dir_), namesBefore) << "a temporary file was left, or a bitmap removed";
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(SameBytes(ReadFile(At(Numbered("f", i, ".BMP"))), OLD_OUTPUT));
}

// A frame read from a stream may keep the run waiting: the bitmaps already
// written take their names first, not when the stream ends.
TEST_F(ProgramTest, ASlowFrameSourceDoesNotHoldBackNames) {
    WriteFile(At("a.dat"), FixtureFrame());
    WriteFile(At("a.BMP"), OLD_OUTPUT);
    ASSERT_EQ(mkfifo(At("b.dat").c_str(), 0600), 0);
    // Held open for writing before the run starts, so that the run waits for
    // the frame rather than find the stream ended.
    const int fifo = open(At("b.dat").c_str(), O_RDWR);
    ASSERT_GE(fifo, 0);
    // The run is held at its read of b.dat for as long as the test keeps the
    // frame back: the wait for a.BMP's name is bounded only so that a run
    // that never names it fails, long after any run, however slow, has.
    RunOptions options({"-f", "-j", "1", "a.dat", "b.dat"});
    options.timeoutSeconds = 2 * WAITS_FOR_NOTHING_SECONDS;
    RunResult result;
    std::thread run([&] { result = Run(options, 0); });
    bool namedWhileWaiting = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(WAITS_FOR_NOTHING_SECONDS);
    while (!namedWhileWaiting && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        namedWhileWaiting = ReadFile(At("a.BMP")) == ExpectedBitmap();
    }
    // The frame, at last: the run reads it and ends.
    const Bytes frame = FixtureFrame();
    EXPECT_EQ(write(fifo, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    close(fifo);
    run.join();
    EXPECT_TRUE(namedWhileWaiting) << "a.BMP was not named while the run waited for b.dat";
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(SameBytes(ReadFile(At("b.BMP")), ExpectedBitmap()));
}

}  // namespace
}  // namespace frame2bmp::testing
