// Whole-run benchmark: frame2bmp against the I/O floor (and ffmpeg and
// ImageMagick where installed), each run as a separate process, alternating
// in pairs, the output removed before every run so that each creates a new
// file; then frame2bmp replacing an existing output after a Yes. Prints the
// median of the per-pair time ratios and the peak memory.
//
//   whole_run FRAME2BMP IO_FLOOR PEAK_RSS FRAME [PAIRS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "timed_run.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    double seconds;
};

// One run of argv, on a freshly removed output unless `keep` is set; its
// input is `answer`, a file, or nothing.
Run Time(const std::vector<std::string>& args, const fs::path& output, bool keep = false,
         const char* answer = "/dev/null") {
    if (!keep) fs::remove(output);
    const double seconds = TimedRun(args, answer);
    if (!fs::exists(output)) {
        std::fprintf(stderr, "%s wrote no %s\n", args[0].c_str(), output.c_str());
        std::exit(1);
    }
    return {seconds};
}

// The largest peak resident set over a few runs, measured by the small
// static runner peak_rss so that this process's own size does not count.
long PeakKiB(const std::string& runner, std::vector<std::string> args, const fs::path& output) {
    long peak = 0;
    for (int i = 0; i < 10; ++i) {
        fs::remove(output);
        std::string command = runner;
        for (const auto& arg : args) command += " '" + arg + "'";
        FILE* pipe = popen(command.c_str(), "r");
        long kib = 0;
        if (pipe == nullptr || std::fscanf(pipe, "%ld", &kib) != 1 || pclose(pipe) != 0) {
            std::fprintf(stderr, "cannot measure %s\n", args[0].c_str());
            std::exit(1);
        }
        peak = std::max(peak, kib);
    }
    return peak;
}

std::string Find(const char* name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

struct Contender {
    std::string label;
    std::vector<std::string> argv;
    fs::path output;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: whole_run FRAME2BMP IO_FLOOR PEAK_RSS FRAME [PAIRS]\n");
        return 2;
    }
    const std::string runner = argv[3];
    const int pairs = argc > 5 ? std::atoi(argv[5]) : 300;
    const fs::path folder = fs::temp_directory_path() / ("frame2bmp-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path frame = folder / "clip1.dat";
    const fs::path bitmap = folder / "clip1.BMP";
    fs::copy_file(argv[4], frame, fs::copy_options::overwrite_existing);

    // The other tools read the three planes without the 48-byte header.
    const fs::path planes = folder / "planes.yuv";
    {
        std::ifstream in(frame, std::ios::binary);
        in.seekg(48);
        std::ofstream out(planes, std::ios::binary);
        out << in.rdbuf();
    }

    const std::string program = InstalledCopy(argv[1], folder);
    const std::string ioFloor = InstalledCopy(argv[2], folder);
    std::vector<Contender> contenders = {{"frame2bmp", {program, frame.string()}, bitmap}};
    if (const std::string ffmpeg = Find("ffmpeg"); !ffmpeg.empty()) {
        contenders.push_back({"ffmpeg",
                              {ffmpeg, "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "yuv444p", "-s",
                               "176x144", "-i", planes.string(), "-pix_fmt", "bgr24", (folder / "ffmpeg.bmp").string()},
                              folder / "ffmpeg.bmp"});
    }
    if (const std::string convert = Find("convert"); !convert.empty()) {
        contenders.push_back({"ImageMagick",
                              {convert, "-size", "176x144", "-depth", "8", "-sampling-factor", "4:4:4", "-interlace",
                               "plane", "yuv:" + planes.string(), "BMP3:" + (folder / "im.bmp").string()},
                              folder / "im.bmp"});
    }
    const std::vector<std::string> floorArgv = {ioFloor, frame.string(), bitmap.string()};

    std::printf(
        "whole run, median of %d pairs against the I/O floor (one buffer, one read of 76080 bytes,\n"
        "one write of 76086):\n",
        pairs);
    for (const auto& contender : contenders) {
        for (int i = 0; i < 20; ++i) {  // warm the page cache and the binaries
            Time(floorArgv, bitmap);
            Time(contender.argv, contender.output);
        }
        std::vector<double> ratios, floorTimes, times;
        for (int i = 0; i < pairs; ++i) {
            const Run base = Time(floorArgv, bitmap);
            const Run run = Time(contender.argv, contender.output);
            ratios.push_back(run.seconds / base.seconds);
            floorTimes.push_back(base.seconds);
            times.push_back(run.seconds);
        }
        const long floorPeak = PeakKiB(runner, floorArgv, bitmap);
        const long peak = PeakKiB(runner, contender.argv, contender.output);
        std::printf("  %-12s %6.3f ms  floor %6.3f ms  ratio %6.2f   peak RSS %6ld KiB (floor %ld KiB, %+ld KiB)\n",
                    contender.label.c_str(), Median(times) * 1e3, Median(floorTimes) * 1e3, Median(ratios), peak,
                    floorPeak, peak - floorPeak);
    }
    // frame2bmp against a floor, in interleaved pairs after 20 to warm up;
    // `keep`: the bitmap stays between runs, to be replaced.
    const auto pairsAgainst = [&](const std::vector<std::string>& floor, const std::vector<std::string>& run, bool keep,
                                  const char* what) {
        std::vector<double> ratios, floorTimes, times;
        for (int i = 0; i < pairs + 20; ++i) {
            const Run base = Time(floor, bitmap, keep);
            const Run own = Time(run, bitmap, keep);
            if (i < 20) continue;
            ratios.push_back(own.seconds / base.seconds);
            floorTimes.push_back(base.seconds);
            times.push_back(own.seconds);
        }
        std::printf("  %-12s %6.3f ms  floor %6.3f ms  ratio %6.2f   %s\n", "frame2bmp", Median(times) * 1e3,
                    Median(floorTimes) * 1e3, Median(ratios), what);
    };
    // The floor that makes its bitmap as frame2bmp makes a new one: unnamed,
    // then linked to its name (open, read, O_TMPFILE, write, link).
    pairsAgainst(
        {ioFloor, "--unnamed", frame.string(), bitmap.string()}, contenders[0].argv, false,
        "(against the floor that writes\n               unnamed and links, as frame2bmp does: target <= 1.10)");
    // Replacing: the output exists and -f replaces it. The floor writes a
    // temporary name, flushes it to disk, closes it and renames it over the
    // old file, as a replacement that must survive a power cut does.
    std::vector<std::string> force = contenders[0].argv;
    force.insert(force.begin() + 1, "-f");
    pairsAgainst({ioFloor, "--replace-flushed", frame.string(), bitmap.string()}, force, true,
                 "(replacing with -f, against\n               a temporary name written, flushed, closed and renamed "
                 "over it: target <= 1.10)");
    fs::remove_all(folder);
    return 0;
}
