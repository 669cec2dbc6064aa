// A batch on worker threads looks exactly like a batch on one: the same
// lines in the same order, the same questions answered in turn, the same
// files, the same exit status.

#include <sys/stat.h>

#include <map>
#include <random>

#include "fixture.h"
#include "numbered.h"

namespace frame2bmp::testing {
namespace {

// Every file in `folder` and below, by its path there, with its bytes.
std::map<std::string, Bytes> Contents(const fs::path& folder) {
    std::map<std::string, Bytes> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) contents[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    }
    return contents;
}

// Frames of different content, so that a bitmap written from the wrong
// frame shows.
Bytes RandomFrame(std::mt19937& random) {
    Bytes frame(FRAME_FILE);
    for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
    return frame;
}

TEST_F(ProgramTest, ThreadsChangeNothingTheUserSees) {
    // 60 files of every outcome, mixed: converted, missing, short, one of
    // the program's own bitmaps, existing outputs (answered y and n in turn
    // at a terminal),
    // a folder at an output's name, names that meet (a.dat and a.raw
    // share a.BMP; b.BMP is both an output and a later input).
    const auto prepare = [&](const fs::path& root) {
        std::mt19937 random(7);
        std::vector<std::string> args;
        for (int i = 0; i < 60; ++i) {
            // Appended, not prepended: GCC 12 warns wrongly of "f" + string.
            const std::string name = std::string("f").append(std::to_string(i));
            switch (i % 6) {
                case 0:
                    WriteFile(root / (name + ".dat"), RandomFrame(random));
                    break;
                case 1:  // missing
                    break;
                case 2:
                    WriteFile(root / (name + ".dat"), Bytes(1000 + static_cast<std::size_t>(i)));
                    break;
                case 3:
                    WriteFile(root / (name + ".dat"), RandomFrame(random));
                    WriteFile(root / (name + ".BMP"), {'o', 'l', 'd'});
                    break;
                case 4:  // a folder where the bitmap would go
                    WriteFile(root / (name + ".dat"), RandomFrame(random));
                    fs::create_directory(root / (name + ".BMP"));
                    break;
                case 5:
                    WriteFile(root / (name + ".dat"), RandomFrame(random));
                    WriteFile(root / (name + ".raw"), RandomFrame(random));
                    args.push_back(name + ".dat");
                    args.push_back(name + ".raw");
                    args.push_back(std::string("./").append(name).append(".BMP"));
                    continue;
            }
            args.push_back(name + ".dat");
        }
        return args;
    };
    std::string answers;
    for (int i = 0; i < 60; ++i) answers += i % 2 == 0 ? "y\n" : "n\n";

    // Typed at a terminal, the questions are asked in turn while the
    // threads wait; from a pipe nothing is asked and the threads never stop.
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "piped");
        std::map<std::string, std::map<std::string, Bytes>> files;
        std::map<std::string, RunResult> results;
        for (const std::string jobs : {"1", "4"}) {
            const fs::path root = At(std::string(typed ? "typed" : "piped").append(jobs));
            fs::create_directory(root);
            std::vector<std::string> argv = {FRAME2BMP_BINARY, "-v", "-j", jobs};
            for (const std::string& arg : prepare(root)) argv.push_back(arg);
            RunOptions options(argv, answers, root.string());
            options.terminalInput = typed;
            results[jobs] = RunAsIs(options, 1);
            files[jobs] = Contents(root);
        }
        EXPECT_EQ(results["4"].err, results["1"].err);
        EXPECT_EQ(results["4"].exitCode, results["1"].exitCode);
        EXPECT_TRUE(files["4"] == files["1"]) << "the threads wrote other files";
        // Every outcome happened: a No typed at the terminal leaves the
        // question alone, and only the sum counts it.
        std::vector<std::string> lines = {Line("f0.dat", "written f0.BMP"),
                                          Line("f1.dat", "Can't open file" + NO_SUCH_FILE),
                                          Line("f2.dat", "Read error" + ShortFrame(1002)),
                                          Line("f5.raw", "Can't create file f5.BMP: written from f5.dat in this run"),
                                          Line("./f5.BMP", "skipped: already a bitmap")};
        if (typed) {
            lines.insert(lines.end(),
                         {Prompt("f3.dat", "f3.BMP") + Line("f3.dat", "written f3.BMP"),
                          Prompt("f9.dat", "f9.BMP") + Line("f10.dat", "Can't create file f10.BMP: Is a directory"),
                          "frame2bmp: 80 frames: 25 written, 10 skipped, 5 not replaced, 40 failed\n"});
        } else {
            lines.insert(lines.end(),
                         {NotReplaced("f3.dat", "f3.BMP") + Line("f4.dat", "Can't create file f4.BMP: Is a directory"),
                          "frame2bmp: 80 frames: 20 written, 10 skipped, 10 not replaced, 40 failed\n"});
        }
        for (const std::string& line : lines) {
            EXPECT_NE(results["1"].err.find(line), std::string::npos) << line << "\n" << results["1"].err;
        }
    }
}

// Threads cost threads, not more: with few descriptors, or a small address
// space, any -j works where -j 1 does.
TEST_F(ProgramTest, AnyJobCountWorksWhereOneDoes) {
    for (const char* folder : {"a", "b", "c"}) {
        fs::create_directory(At(folder));
        for (int i = 0; i < 10; ++i) WriteFile(At(folder) / (std::to_string(i) + ".dat"), FixtureFrame());
    }
    std::vector<std::string> frames;
    for (const char* folder : {"a", "b", "c"}) {
        for (int i = 0; i < 10; ++i) frames.push_back(std::string(folder) + "/" + std::to_string(i) + ".dat");
    }
    for (const std::string jobs : {"1", "4", "64"}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("-j " + jobs + " with 8 descriptors, round " + std::to_string(round));
            RunOptions options{{"-f", "-j", jobs}};
            options.argv.insert(options.argv.end(), frames.begin(), frames.end());
            options.descriptorLimit = 8;
            EXPECT_EQ(Run(options, 0).err, "");
        }
    }
    for (const std::string& frame : frames) {
        EXPECT_TRUE(SameBytes(ReadFile(At(frame.substr(0, frame.size() - 4) + ".BMP")), ExpectedBitmap()));
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit below";
#else
    if (UNDER_EMULATOR) GTEST_SKIP() << "the emulator needs more address space than the limit below";
    // 45,000 arguments, no file behind any, in a 12 MB address space.
    std::vector<std::string> missing;
    for (int i = 0; i < 45000; ++i) missing.push_back(Numbered("m", i));
    for (const std::string jobs : {"1", "2", "8"}) {
        SCOPED_TRACE("-j " + jobs + " in 12 MB");
        RunOptions options{{"-j", jobs}};
        options.argv.insert(options.argv.end(), missing.begin(), missing.end());
        options.addressSpaceLimit = 12 << 20;
        options.timeoutSeconds = 120;
        const RunResult r = Run(options, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 45000);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), Line("m0", "Can't open file: No such file or directory"));
    }
    // 45,000 frames that are read and whose bitmaps stand, kept by -n, in
    // 8 MB: every file goes the whole way through the threads and the
    // driver, as a run that converts does, without writing 3 GB of
    // bitmaps. (Hard links of one frame and one bitmap: both stay whole.)
    const std::size_t kept = 45000;
    std::vector<std::string> frames45k;
    WriteFile(At("k0.dat"), FixtureFrame());
    WriteFile(At("k0.BMP"), OLD_OUTPUT);
    for (std::size_t i = 0; i < kept; ++i) {
        frames45k.push_back(Numbered("k", static_cast<int>(i), ".dat"));
        if (i == 0) continue;
        fs::create_hard_link(At("k0.dat"), At(frames45k.back()));
        fs::create_hard_link(At("k0.BMP"), At(Numbered("k", static_cast<int>(i), ".BMP")));
    }
    for (const std::string jobs : {"1", "2", "8"}) {
        SCOPED_TRACE("-n -j " + jobs + " in 8 MB");
        RunOptions options{{"-n", "-j", jobs}};
        options.argv.insert(options.argv.end(), frames45k.begin(), frames45k.end());
        options.addressSpaceLimit = 8 << 20;
        options.timeoutSeconds = 120;
        EXPECT_EQ(Run(options, 0).err, "");
        EXPECT_EQ(fs::hard_link_count(At("k0.BMP")), kept);
        EXPECT_EQ(ReadFile(At("k0.BMP")), OLD_OUTPUT);
    }
#endif
}

}  // namespace
}  // namespace frame2bmp::testing
