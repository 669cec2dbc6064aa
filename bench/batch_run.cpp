// Batch benchmark: FILES frames converted by one frame2bmp run (every file
// an argument), on one thread (-j 1) and on one a processor, against the
// batch I/O floor (the same files read and written by one small static
// process with one buffer), that floor making its files unnamed as
// frame2bmp does, the floor on as many threads, and FILES separate frame2bmp
// runs. Every output is removed before each timed run, so that each run
// creates new files; then every output replaced, by frame2bmp -f -j 1 and by
// the floor of an atomic replacement (temporary names written and closed,
// flushed by one syncfs for each 32, then renamed over the old files). Each
// floor runs twice: converting every frame with frame2bmp's own kernel as
// the program does (the target; its bitmaps are checked byte for byte
// against the program's before anything is timed), and plain, converting
// nothing (for reference). They take turns for ROUNDS rounds; prints the
// medians, frames per second, and the median per-round ratios to both.
//
//   batch_run FRAME2BMP IO_FLOOR_BATCH IO_FLOOR_BATCH_CONVERTING FRAME [FILES] [ROUNDS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sched.h>

#include "timed_run.h"

namespace fs = std::filesystem;

namespace {

void RemoveAll(const std::vector<fs::path>& outputs) {
    for (const auto& output : outputs) unlink(output.c_str());
}

// Every output there, whole, after a run (not timed).
void CheckAll(const std::vector<fs::path>& outputs, const char* who) {
    for (const auto& output : outputs) {
        std::error_code error;
        if (fs::file_size(output, error) != 76086) {
            std::fprintf(stderr, "%s wrote no whole %s\n", who, output.c_str());
            std::exit(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: batch_run FRAME2BMP IO_FLOOR_BATCH IO_FLOOR_BATCH_CONVERTING FRAME [FILES] [ROUNDS]\n");
        return 2;
    }
    const int count = argc > 5 ? std::atoi(argv[5]) : 1000;
    const int rounds = argc > 6 ? std::atoi(argv[6]) : 7;
    if (count < 1 || rounds < 1) return 2;

    const Frames frames = CopiesOf(argv[4], count, "batch");
    const fs::path& folder = frames.folder;
    const std::vector<std::string>& inputs = frames.inputs;
    const std::vector<fs::path>& outputs = frames.outputs;
    const std::string program = InstalledCopy(argv[1], folder);
    const std::string plainFloor = InstalledCopy(argv[2], folder);
    const std::string ioFloor = InstalledCopy(argv[3], folder);

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int threads = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    const std::string jobs = std::to_string(threads);
    const auto command = [&](std::vector<std::string> head) {
        head.insert(head.end(), inputs.begin(), inputs.end());
        return head;
    };
    const std::vector<std::string> oneThread = command({program, "-j", "1"});
    const std::vector<std::string> allThreads = command({program, "-j", jobs});
    const std::vector<std::string> floorRun = command({ioFloor});
    const std::vector<std::string> safeFloorRun = command({ioFloor, "--unnamed"});
    const std::vector<std::string> floorThreads = command({ioFloor, "--threads", jobs});
    const std::vector<std::string> replacing = command({program, "-f", "-j", "1"});
    // A replacement's data is flushed before its rename, in groups of 32 as
    // frame2bmp flushes them.
    const std::vector<std::string> replaceFloor = command({ioFloor, "--replace", "--flush-groups", "32"});
    const std::vector<std::string> plainRun = command({plainFloor});
    const std::vector<std::string> plainSafe = command({plainFloor, "--unnamed"});
    const std::vector<std::string> plainThreads = command({plainFloor, "--threads", jobs});
    const std::vector<std::string> plainReplace = command({plainFloor, "--replace", "--flush-groups", "32"});

    const auto timed = [&](const char* who, const std::vector<std::string>& run, bool replace) {
        if (replace) {
            CheckAll(outputs, "the run before");
        } else {
            RemoveAll(outputs);
        }
        const double seconds = TimedRun(run);
        CheckAll(outputs, who);
        return seconds;
    };
    const auto separate = [&] {
        RemoveAll(outputs);
        double seconds = 0;
        for (const auto& input : inputs) seconds += TimedRun({program, input});
        CheckAll(outputs, "frame2bmp");
        return seconds;
    };

    struct Series {
        const char* label;
        const std::vector<std::string>* run;  // null: separate runs
        std::vector<double> times;
        bool replace = false;  // every output there already
    } series[] = {
        {"frame2bmp, one thread (-j 1)", &oneThread, {}},
        {"frame2bmp, a thread a processor", &allThreads, {}},
        {"converting floor, one process", &floorRun, {}},
        {"converting floor, unnamed then linked", &safeFloorRun, {}},
        {"converting floor, a thread a processor", &floorThreads, {}},
        {"separate frame2bmp runs", nullptr, {}},
        {"frame2bmp -f -j 1, replacing", &replacing, {}, true},
        {"converting floor, replacing, by 32", &replaceFloor, {}, true},
        {"plain floor, one process", &plainRun, {}},
        {"plain floor, unnamed then linked", &plainSafe, {}},
        {"plain floor, a thread a processor", &plainThreads, {}},
        {"plain floor, replacing, by 32", &plainReplace, {}, true},
    };
    enum {
        ONE,
        ALL,
        FLOOR,
        SAFE_FLOOR,
        FLOOR_THREADS,
        SEPARATE,
        REPLACING,
        REPLACE_FLOOR,
        PLAIN,
        PLAIN_SAFE,
        PLAIN_THREADS,
        PLAIN_REPLACE
    };
    // The converting floors write frame2bmp's bitmaps, or nothing is timed.
    RemoveAll(outputs);
    TimedRun({program, inputs[0]});
    const std::string expected = Contents(outputs[0]);
    for (const int floor : {FLOOR, SAFE_FLOOR, FLOOR_THREADS, REPLACE_FLOOR}) {
        if (series[floor].replace) {
            for (const auto& output : outputs) fs::copy_file(inputs[0], output, fs::copy_options::overwrite_existing);
        } else {
            RemoveAll(outputs);
        }
        TimedRun(*series[floor].run);
        CheckSameBytes(outputs, expected, series[floor].label);
    }
    // A round of each to warm the page cache and the binaries, then the
    // rounds, taking turns.
    for (int round = 0; round <= rounds; ++round) {
        for (Series& each : series) {
            const double seconds = each.run != nullptr ? timed(each.label, *each.run, each.replace) : separate();
            if (round > 0) each.times.push_back(seconds);
        }
    }
    RemoveAll(outputs);
    fs::remove_all(folder);

    const auto ratio = [&](int over, int under) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < series[over].times.size(); ++i) {
            ratios.push_back(series[over].times[i] / series[under].times[i]);
        }
        return Median(ratios);
    };
    std::printf("batch of %d frames, median of %d rounds, every output new, %d threads a processor's:\n", count, rounds,
                threads);
    for (const Series& each : series) {
        const double seconds = Median(each.times);
        std::printf("  %-38s %8.1f ms  %6.1f us a frame  %7.0f frames/s\n", each.label, seconds * 1e3,
                    seconds / count * 1e6, count / seconds);
    }
    std::printf(
        "  a thread a processor: %.2f x the converting floor on as many threads (target <= 1.05; the\n"
        "  plain one: %.2f x); %.2f x the one-thread converting floor (the plain one: %.2f x)\n",
        ratio(ALL, FLOOR_THREADS), ratio(ALL, PLAIN_THREADS), ratio(ALL, FLOOR), ratio(ALL, PLAIN));
    std::printf(
        "  one thread: %.2f x the converting floor that makes its files unnamed (target <= 1.03; the\n"
        "  plain one: %.2f x), %.2f x the converting floor that names them at once (the plain one:\n"
        "  %.2f x); %.1f x the throughput of separate runs\n",
        ratio(ONE, SAFE_FLOOR), ratio(ONE, PLAIN_SAFE), ratio(ONE, FLOOR), ratio(ONE, PLAIN), ratio(SEPARATE, ONE));
    std::printf(
        "  replacing every output with -f -j 1: %.2f x the converting floor of an atomic replacement\n"
        "  flushed in the same groups (target <= 1.08; the plain one: %.2f x)\n",
        ratio(REPLACING, REPLACE_FLOOR), ratio(REPLACING, PLAIN_REPLACE));
    return 0;
}
