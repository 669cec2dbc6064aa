// More threads than processors: FILES frames converted by one frame2bmp run
// with -j 2 and with -j 64 (people give more threads than cores to hide a
// network file system's latency), taking turns for ROUNDS rounds, every
// output new each time; prints the medians, the median per-round ratio, and
// the context switches a file of each (from the children's rusage).
//
//   jobs_run FRAME2BMP FRAME [FILES] [ROUNDS]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "timed_run.h"

namespace fs = std::filesystem;

namespace {

long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: jobs_run FRAME2BMP FRAME [FILES] [ROUNDS]\n");
        return 2;
    }
    const int count = argc > 3 ? std::atoi(argv[3]) : 4000;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 7;
    if (count < 1 || rounds < 1) return 2;

    const Frames frames = CopiesOf(argv[2], count, "jobs");
    const fs::path& folder = frames.folder;
    const std::vector<std::string>& inputs = frames.inputs;
    const std::vector<fs::path>& outputs = frames.outputs;
    const std::string program = InstalledCopy(argv[1], folder);
    struct Series {
        std::string jobs;
        std::vector<double> times;
        std::vector<double> switches;
    } series[] = {{"2", {}, {}}, {"64", {}, {}}};
    for (int round = 0; round <= rounds; ++round) {
        for (Series& each : series) {
            std::vector<std::string> run = {program, "-j", each.jobs};
            run.insert(run.end(), inputs.begin(), inputs.end());
            for (const auto& output : outputs) unlink(output.c_str());
            const long before = ContextSwitches();
            const double seconds = TimedRun(run);
            if (round == 0) continue;  // warms the page cache and the binary
            each.times.push_back(seconds);
            each.switches.push_back(static_cast<double>(ContextSwitches() - before) / count);
        }
    }
    for (const auto& output : outputs) unlink(output.c_str());
    fs::remove_all(folder);

    std::vector<double> ratios;
    for (std::size_t i = 0; i < series[0].times.size(); ++i) ratios.push_back(series[1].times[i] / series[0].times[i]);
    std::printf("batch of %d frames, median of %d rounds, more threads than processors:\n", count, rounds);
    for (const Series& each : series) {
        const double seconds = Median(each.times);
        std::printf("  frame2bmp -j %-3s %8.1f ms  %6.1f us a frame  %7.0f frames/s  %5.2f context switches a file\n",
                    each.jobs.c_str(), seconds * 1e3, seconds / count * 1e6, count / seconds, Median(each.switches));
    }
    std::printf("  -j 64: %.2f x the time of -j 2 (target <= 1.25 on 2 processors)\n", Median(ratios));
    return 0;
}
