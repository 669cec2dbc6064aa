// A batch on worker threads looks exactly like a batch on one: the same
// lines in the same order, the same questions answered in turn, the same
// files, the same exit status.

#include <sys/stat.h>

#include <map>
#include <random>

#include "fixture.h"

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
    // the program's own bitmaps, existing outputs (answered y and n in turn),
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

    std::map<std::string, std::map<std::string, Bytes>> files;
    std::map<std::string, RunResult> results;
    for (const std::string jobs : {"1", "4"}) {
        const fs::path root = At(std::string("jobs").append(jobs));
        fs::create_directory(root);
        std::vector<std::string> argv = {FRAME2BMP_BINARY, "-v", "-j", jobs};
        for (const std::string& arg : prepare(root)) argv.push_back(arg);
        RunOptions options(argv, answers, root.string());
        results[jobs] = RunAsIs(options);
        files[jobs] = Contents(root);
    }
    EXPECT_EQ(results["4"].err, results["1"].err);
    EXPECT_EQ(results["4"].exitCode, results["1"].exitCode);
    EXPECT_EQ(results["1"].exitCode, 1);
    EXPECT_TRUE(files["4"] == files["1"]) << "the threads wrote other files";
    // Every outcome happened.
    for (const std::string line : {": written\n", ": kept\n", "Can't open file", "Read error", "Can't create file",
                                   "skipped", "Replace?"}) {
        EXPECT_NE(results["1"].err.find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace frame2bmp::testing
