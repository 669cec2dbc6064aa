// Batch benchmark: FILES frames converted by one frame2bmp run (every file
// an argument), against the batch I/O floor (the same files read and written
// by one small static process with one buffer) and against FILES separate
// frame2bmp runs. Every output is removed before each timed run, so that
// each run creates new files. The three take turns for ROUNDS rounds;
// prints the medians, frames per second, and the median per-round ratios.
//
//   batch_run FRAME2BMP IO_FLOOR_BATCH FRAME [FILES] [ROUNDS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: batch_run FRAME2BMP IO_FLOOR_BATCH FRAME [FILES] [ROUNDS]\n");
        return 2;
    }
    const int count = argc > 4 ? std::atoi(argv[4]) : 1000;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 7;
    if (count < 1 || rounds < 1) return 2;

    const fs::path folder = fs::temp_directory_path() / ("frame2bmp-batch-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<std::string> inputs;
    std::vector<fs::path> outputs;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%05d", i);
        const fs::path input = folder / (std::string(name) + ".dat");
        fs::copy_file(argv[3], input, fs::copy_options::overwrite_existing);
        inputs.push_back(input.string());
        outputs.push_back(folder / (std::string(name) + ".BMP"));
    }

    std::vector<std::string> oneRun = {argv[1]};
    oneRun.insert(oneRun.end(), inputs.begin(), inputs.end());
    std::vector<std::string> floorRun = {argv[2]};
    floorRun.insert(floorRun.end(), inputs.begin(), inputs.end());
    std::vector<std::string> safeFloorRun = {argv[2], "--unnamed"};
    safeFloorRun.insert(safeFloorRun.end(), inputs.begin(), inputs.end());

    const auto timed = [&](const char* who, auto run) {
        RemoveAll(outputs);
        const double seconds = run();
        CheckAll(outputs, who);
        return seconds;
    };
    const auto one = [&] { return TimedRun(oneRun); };
    const auto floor = [&] { return TimedRun(floorRun); };
    const auto safeFloor = [&] { return TimedRun(safeFloorRun); };
    const auto separate = [&] {
        double seconds = 0;
        for (const auto& input : inputs) seconds += TimedRun({argv[1], input});
        return seconds;
    };

    // A round of each to warm the page cache and the binaries.
    timed("io_floor_batch", floor);
    timed("io_floor_batch --unnamed", safeFloor);
    timed("frame2bmp", one);
    timed("frame2bmp", separate);

    std::vector<double> oneTimes, floorTimes, safeFloorTimes, separateTimes, overFloor, overSafeFloor,
        overSeparate;
    for (int i = 0; i < rounds; ++i) {
        const double base = timed("io_floor_batch", floor);
        const double safeBase = timed("io_floor_batch --unnamed", safeFloor);
        const double batch = timed("frame2bmp", one);
        const double each = timed("frame2bmp", separate);
        floorTimes.push_back(base);
        safeFloorTimes.push_back(safeBase);
        overSafeFloor.push_back(batch / safeBase);
        oneTimes.push_back(batch);
        separateTimes.push_back(each);
        overFloor.push_back(batch / base);
        overSeparate.push_back(each / batch);
    }
    RemoveAll(outputs);
    fs::remove_all(folder);

    const auto perFile = [&](double seconds) { return seconds / count * 1e6; };
    const auto perSecond = [&](double seconds) { return count / seconds; };
    std::printf("batch of %d frames, median of %d rounds, every output new:\n", count, rounds);
    std::printf("  one run, frame2bmp FRAME...  %8.1f ms  %6.1f us a frame  %7.0f frames/s\n",
                Median(oneTimes) * 1e3, perFile(Median(oneTimes)), perSecond(Median(oneTimes)));
    std::printf("  I/O floor, one process       %8.1f ms  %6.1f us a frame  %7.0f frames/s\n",
                Median(floorTimes) * 1e3, perFile(Median(floorTimes)), perSecond(Median(floorTimes)));
    std::printf("  I/O floor, unnamed then linked %6.1f ms  %6.1f us a frame  %7.0f frames/s\n",
                Median(safeFloorTimes) * 1e3, perFile(Median(safeFloorTimes)),
                perSecond(Median(safeFloorTimes)));
    std::printf("  %d separate runs          %8.1f ms  %6.1f us a frame  %7.0f frames/s\n", count,
                Median(separateTimes) * 1e3, perFile(Median(separateTimes)),
                perSecond(Median(separateTimes)));
    std::printf("  one run: %.2f x the I/O floor (target <= 1.5), %.2f x the floor that makes its files\n"
                "  unnamed as frame2bmp does, %.1f x the throughput of separate runs (target >= 5)\n",
                Median(overFloor), Median(overSafeFloor), Median(overSeparate));
    return 0;
}
