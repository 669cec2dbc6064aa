// Two builds of frame2bmp side by side, in FOLDER (whose file system it
// names): what a change to the program costs, measured as the program's
// users run it. For each of the runs below the two builds take turns, the
// first one changing every round, for ROUNDS rounds; prints the medians of
// wall and processor time (the child's user and system time) and the median
// of the per-round ratios AFTER / BEFORE.
//
//  - one new frame, PAIRS runs a round;
//  - -j 1 over FILES new frames;
//  - -f -j 1 over FILES existing bitmaps;
//  - --sync -j 1 over FILES new frames.
//
//   two_builds BEFORE AFTER FRAME FOLDER [FILES] [ROUNDS] [PAIRS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "timed_run.h"

namespace fs = std::filesystem;

namespace {

struct Workload {
    const char* label;
    std::vector<std::string> options;
    bool old;   // each bitmap stands before the run
    int pairs;  // runs a round of one frame each; 0: one run over every frame
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: two_builds BEFORE AFTER FRAME FOLDER [FILES] [ROUNDS] [PAIRS]\n");
        return 2;
    }
    const fs::path folder = fs::path(argv[4]) / ("frame2bmp-two-builds-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string builds[2] = {InstalledCopy(argv[1], folder), InstalledCopy(argv[2], folder)};
    const int files = argc > 5 ? std::atoi(argv[5]) : 1000;
    const int rounds = argc > 6 ? std::atoi(argv[6]) : 9;
    const int pairs = argc > 7 ? std::atoi(argv[7]) : 50;

    std::vector<std::string> inputs;
    std::vector<fs::path> outputs;
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%05d", i);
        fs::copy_file(argv[3], folder / (std::string(name) + ".dat"), fs::copy_options::overwrite_existing);
        inputs.push_back((folder / (std::string(name) + ".dat")).string());
        outputs.push_back(folder / (std::string(name) + ".BMP"));
    }
    const auto prepare = [&](bool old) {
        for (const fs::path& output : outputs) {
            if (old) {
                fs::copy_file(argv[3], output, fs::copy_options::overwrite_existing);
            } else {
                fs::remove(output);
            }
        }
        sync();
    };

    const Workload workloads[] = {
        {"one new frame", {}, false, pairs},
        {"-j 1, new frames", {"-j", "1"}, false, 0},
        {"-f -j 1, replacements", {"-f", "-j", "1"}, true, 0},
        {"--sync -j 1, new frames", {"--sync", "-j", "1"}, false, 0},
    };
    std::printf("two builds in %s (%s), %d frames, %d rounds\n", folder.c_str(), FileSystemOf(folder).c_str(), files,
                rounds);
    std::printf("  before: %s\n  after:  %s\n", argv[1], argv[2]);
    for (const Workload& w : workloads) {
        std::vector<double> wall[2], cpu[2], wallRatio, cpuRatio;
        for (int round = 0; round < rounds; ++round) {
            Took took[2];
            for (int turn = 0; turn < 2; ++turn) {
                const int build = (round + turn) % 2;
                if (w.pairs > 0) {
                    for (int i = 0; i < w.pairs; ++i) {
                        fs::remove(outputs[0]);
                        took[build] = took[build] + TimedRunTook({builds[build], inputs[0]});
                    }
                    continue;
                }
                prepare(w.old);
                std::vector<std::string> args = {builds[build]};
                args.insert(args.end(), w.options.begin(), w.options.end());
                args.insert(args.end(), inputs.begin(), inputs.end());
                took[build] = TimedRunTook(args);
            }
            for (int build = 0; build < 2; ++build) {
                wall[build].push_back(took[build].wall);
                cpu[build].push_back(took[build].cpu);
            }
            wallRatio.push_back(took[1].wall / took[0].wall);
            cpuRatio.push_back(took[1].cpu / took[0].cpu);
        }
        const double each = w.pairs > 0 ? w.pairs : 1;
        std::printf("%-26s wall %8.2f ms -> %8.2f ms (x%.3f)   processor %8.2f ms -> %8.2f ms (x%.3f)\n", w.label,
                    Median(wall[0]) * 1e3 / each, Median(wall[1]) * 1e3 / each, Median(wallRatio),
                    Median(cpu[0]) * 1e3 / each, Median(cpu[1]) * 1e3 / each, Median(cpuRatio));
    }
    fs::remove_all(folder);
    return 0;
}
