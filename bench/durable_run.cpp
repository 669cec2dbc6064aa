// Durability benchmark, in FOLDER (whose file system it names): what it costs
// frame2bmp to put bitmaps on disk before their names, against C floors
// that write the same files and flush them the same way, and against the
// unflushed floors.
//
//  - one replacement (frame2bmp -f, one frame) against a floor that writes
//    a temporary file, flushes it (fdatasync) and renames it over the old;
//  - -f -j 1 over FILES existing bitmaps against the floor that flushes the
//    same groups (32 files, one syncfs, then the renames) and against the
//    unflushed floor of an atomic replacement;
//  - --sync over FILES new bitmaps at the default -j against the floor that
//    flushes the same groups on as many threads, names flushed too, and
//    against the unflushed floor on as many threads;
//  - -j 1 over FILES new bitmaps without --sync against the floor that makes
//    its files unnamed: no flush paid;
//  - the two ways to flush a group, in the floors: one syncfs of the file
//    system, against each file's write-back started and then each waited
//    for (fdatasync), the folder flushed after the names.
//
// Every floor converts each frame with frame2bmp's own kernel and writes it
// as the program does (its bitmaps checked byte for byte against the
// program's before anything is timed); the floors of the target ratios run
// plain too, converting nothing, for reference.
//
// The runs take turns for ROUNDS rounds; prints the medians and the median
// per-round ratios (for the one replacement, the median ratio of its pairs).
//
//   durable_run FRAME2BMP IO_FLOOR IO_FLOOR_CONVERTING IO_FLOOR_BATCH IO_FLOOR_BATCH_CONVERTING
//               FRAME FOLDER [FILES] [ROUNDS]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sched.h>

#include "timed_run.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(
            stderr,
            "usage: durable_run FRAME2BMP IO_FLOOR IO_FLOOR_CONVERTING IO_FLOOR_BATCH IO_FLOOR_BATCH_CONVERTING\n"
            "                   FRAME FOLDER [FILES] [ROUNDS]\n");
        return 2;
    }
    const char* frame = argv[6];
    const char* parent = argv[7];
    const int count = argc > 8 ? std::atoi(argv[8]) : 1000;
    const int rounds = argc > 9 ? std::atoi(argv[9]) : 7;
    if (count < 1 || rounds < 1) return 2;

    const fs::path folder = fs::path(parent) / ("frame2bmp-durable-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<std::string> inputs;
    std::vector<fs::path> outputs;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%05d", i);
        inputs.push_back((folder / (std::string(name) + ".dat")).string());
        outputs.push_back(folder / (std::string(name) + ".BMP"));
        fs::copy_file(frame, inputs.back(), fs::copy_options::overwrite_existing);
    }
    const std::string program = InstalledCopy(argv[1], folder);
    const std::string plainFloor = InstalledCopy(argv[2], folder);
    const std::string ioFloor = InstalledCopy(argv[3], folder);
    const std::string plainBatchFloor = InstalledCopy(argv[4], folder);
    const std::string batchFloor = InstalledCopy(argv[5], folder);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int threads = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    const std::string jobs = std::to_string(threads);
    const auto command = [&](std::vector<std::string> head) {
        head.insert(head.end(), inputs.begin(), inputs.end());
        return head;
    };
    const auto removeAll = [&] {
        for (const auto& output : outputs) unlink(output.c_str());
    };
    const auto makeAll = [&] {
        // Old bitmaps, on disk before the run, as an earlier day's would be.
        for (const auto& output : outputs) {
            if (!fs::exists(output)) fs::copy_file(frame, output);
        }
        sync();
    };
    // The one frame a replacement is timed on: REPEAT pairs a round, the
    // program and its floor in turn, so that a flush slowed by the disk
    // weighs on both alike; the round keeps each one's median, and every
    // pair's ratio is kept for the median over all rounds.
    constexpr int REPEAT = 20;
    std::vector<double> onePairRatios, onePlainRatios;
    const auto onePairs = [&](const std::vector<std::string>& run, const std::vector<std::string>& floor,
                              const std::vector<std::string>& plain, bool kept) {
        makeAll();
        std::vector<double> runs, floors, plains;
        for (int i = 0; i < REPEAT; ++i) {
            runs.push_back(TimedRun(run));
            floors.push_back(TimedRun(floor));
            plains.push_back(TimedRun(plain));
            if (kept) onePairRatios.push_back(runs.back() / floors.back());
            if (kept) onePlainRatios.push_back(runs.back() / plains.back());
        }
        return std::tuple(Median(runs), Median(floors), Median(plains));
    };

    struct Series {
        const char* label;
        std::vector<std::string> run;
        bool replace;  // the outputs stand before the run
        bool single;   // one frame, timed REPEAT times
        std::vector<double> times;
    } series[] = {
        {"frame2bmp -f, one frame", {program, "-f", inputs[0]}, true, true, {}},
        {"floor: flushed, renamed over",
         {ioFloor, "--replace-flushed", inputs[0], outputs[0].string()},
         true,
         true,
         {}},
        {"frame2bmp -f -j 1, replacing", command({program, "-f", "-j", "1"}), true, false, {}},
        {"floor: replacing, groups of 32", command({batchFloor, "--replace", "--flush-groups", "32"}), true, false, {}},
        {"floor: replacing, groups, each file",
         command({batchFloor, "--replace", "--flush-groups", "32", "--each-file"}),
         true,
         false,
         {}},
        {"floor: replacing, unflushed", command({batchFloor, "--replace"}), true, false, {}},
        {"frame2bmp --sync, new", command({program, "--sync", "-j", jobs}), false, false, {}},
        {"floor: new, groups of 32, names too",
         command({batchFloor, "--threads", jobs, "--flush-groups", "32", "--sync-names"}),
         false,
         false,
         {}},
        {"floor: new, groups, each file, names",
         command({batchFloor, "--threads", jobs, "--flush-groups", "32", "--each-file", "--sync-names"}),
         false,
         false,
         {}},
        {"floor: new, unnamed, unflushed", command({batchFloor, "--unnamed", "--threads", jobs}), false, false, {}},
        {"frame2bmp -j 1, new", command({program, "-j", "1"}), false, false, {}},
        {"floor: new, unnamed, one thread", command({batchFloor, "--unnamed"}), false, false, {}},
        {"plain floor: flushed, renamed over",
         {plainFloor, "--replace-flushed", inputs[0], outputs[0].string()},
         true,
         true,
         {}},
        {"plain floor: replacing, groups of 32",
         command({plainBatchFloor, "--replace", "--flush-groups", "32"}),
         true,
         false,
         {}},
        {"plain floor: new, groups of 32, names",
         command({plainBatchFloor, "--threads", jobs, "--flush-groups", "32", "--sync-names"}),
         false,
         false,
         {}},
        {"plain floor: new, unnamed, one thread", command({plainBatchFloor, "--unnamed"}), false, false, {}},
    };
    enum {
        ONE,
        ONE_FLOOR,
        REPLACING,
        REPLACE_GROUPS,
        REPLACE_EACH,
        REPLACE_UNFLUSHED,
        SYNC,
        SYNC_GROUPS,
        SYNC_EACH,
        SYNC_UNFLUSHED,
        NEW,
        NEW_FLOOR,
        ONE_PLAIN,
        REPLACE_PLAIN,
        SYNC_PLAIN,
        NEW_PLAIN
    };
    // The converting floors write frame2bmp's bitmaps, or nothing is timed.
    removeAll();
    TimedRun({program, inputs[0]});
    const std::string expected = Contents(outputs[0]);
    for (const Series& each : series) {
        if (each.run[0] != ioFloor && each.run[0] != batchFloor) continue;
        if (each.replace) {
            for (const auto& output : outputs) fs::copy_file(frame, output, fs::copy_options::overwrite_existing);
        } else {
            removeAll();
        }
        TimedRun(each.run);
        CheckSameBytes(each.single ? std::vector<fs::path>{outputs[0]} : outputs, expected, each.label);
    }
    removeAll();
    for (int round = 0; round <= rounds; ++round) {
        const auto [oneRun, oneFloor, onePlain] = onePairs(series[ONE].run, series[ONE_FLOOR].run,
                                                           series[ONE_PLAIN].run, round > 0);
        for (Series& each : series) {
            double seconds;
            if (each.single) {
                seconds = &each == &series[ONE] ? oneRun : &each == &series[ONE_FLOOR] ? oneFloor : onePlain;
            } else {
                if (each.replace) {
                    makeAll();
                } else {
                    removeAll();
                    sync();
                }
                seconds = TimedRun(each.run);
            }
            if (round > 0) each.times.push_back(seconds);
        }
    }
    fs::remove_all(folder);

    const auto ratio = [&](int over, int under) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < series[over].times.size(); ++i) {
            ratios.push_back(series[over].times[i] / series[under].times[i]);
        }
        return Median(ratios);
    };
    std::printf("durability on %s, %s, %d frames, median of %d rounds, %d threads a processor's:\n",
                FileSystemOf(parent).c_str(), Processor().c_str(), count, rounds, threads);
    for (const Series& each : series) {
        const double seconds = Median(each.times);
        const int frames = each.single ? 1 : count;
        std::printf("  %-38s %9.2f ms  %7.1f us a frame\n", each.label, seconds * 1e3, seconds / frames * 1e6);
    }
    std::printf(
        "  one replacement: %.2f x the converting flushed floor (the plain one: %.2f x), median of %zu\n"
        "  pairs\n",
        Median(onePairRatios), Median(onePlainRatios), onePairRatios.size());
    std::printf(
        "  -f -j 1 over %d: %.2f x the converting floor flushing the same groups (target <= 1.08; the\n"
        "  plain one: %.2f x), %.2f x the unflushed converting floor\n",
        count, ratio(REPLACING, REPLACE_GROUPS), ratio(REPLACING, REPLACE_PLAIN), ratio(REPLACING, REPLACE_UNFLUSHED));
    std::printf(
        "  --sync over %d new: %.2f x the converting floor flushing the same groups (target <= 1.05;\n"
        "  the plain one: %.2f x), %.2f x the unflushed converting floor\n",
        count, ratio(SYNC, SYNC_GROUPS), ratio(SYNC, SYNC_PLAIN), ratio(SYNC, SYNC_UNFLUSHED));
    std::printf(
        "  -j 1 over %d new, no --sync: %.2f x the unnamed converting floor (target <= 1.03; the plain\n"
        "  one: %.2f x), no flush paid\n",
        count, ratio(NEW, NEW_FLOOR), ratio(NEW, NEW_PLAIN));
    std::printf(
        "  a group flushed by one syncfs, against file by file (write-back started for all, then\n"
        "  fdatasync each, the folder fsynced after): %.2f x replacing, %.2f x new with names\n",
        ratio(REPLACE_GROUPS, REPLACE_EACH), ratio(SYNC_GROUPS, SYNC_EACH));
    return 0;
}
