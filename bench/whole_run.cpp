// Whole-run benchmark: frame2bmp against the I/O floors (and ffmpeg and
// ImageMagick where installed), each run as a separate process, taking turns
// with the floor that converts the frame with frame2bmp's own kernel (the
// target) and the plain floor that converts nothing (for reference), the
// output removed before every run so that each creates a new file; then
// frame2bmp replacing an existing output. Prints the median of the
// per-round time ratios to each floor and the peak memory. The converting
// floor's bitmap is checked byte for byte against the program's first.
//
//   whole_run FRAME2BMP IO_FLOOR IO_FLOOR_CONVERTING PEAK_RSS FRAME [PAIRS]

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
    if (argc < 6) {
        std::fprintf(stderr, "usage: whole_run FRAME2BMP IO_FLOOR IO_FLOOR_CONVERTING PEAK_RSS FRAME [PAIRS]\n");
        return 2;
    }
    const std::string runner = argv[4];
    const int pairs = argc > 6 ? std::atoi(argv[6]) : 300;
    const fs::path folder = fs::temp_directory_path() / ("frame2bmp-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path frame = folder / "clip1.dat";
    const fs::path bitmap = folder / "clip1.BMP";
    fs::copy_file(argv[5], frame, fs::copy_options::overwrite_existing);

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
    const std::string convertingFloor = InstalledCopy(argv[3], folder);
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
    // The converting floors write frame2bmp's bitmap, or nothing is timed.
    fs::remove(bitmap);
    TimedRun({program, frame.string()});
    const std::string expected = Contents(bitmap);
    for (const char* mode : {"", "--unnamed", "--replace-flushed"}) {
        std::vector<std::string> run = {convertingFloor, frame.string(), bitmap.string()};
        if (mode[0] != '\0') run.insert(run.begin() + 1, mode);
        fs::remove(bitmap);
        if (std::string(mode) == "--replace-flushed") fs::copy_file(frame, bitmap);
        TimedRun(run);
        CheckSameBytes({bitmap}, expected, std::string("the converting floor ") + mode);
    }

    // Each floor's command in one of its ways: "" (created and truncated),
    // --unnamed or --replace-flushed.
    const auto floorArgv = [&](const std::string& floor, const char* mode) {
        std::vector<std::string> run = {floor, frame.string(), bitmap.string()};
        if (mode[0] != '\0') run.insert(run.begin() + 1, mode);
        return run;
    };
    // `run` against both floors in `mode`, in rounds of three that take
    // turns, the one that goes first changing every round, after 20 rounds
    // to warm the page cache and the binaries; `keep`: the bitmap stays
    // between runs, to be replaced. The medians of the times and of the
    // per-round ratios to each floor.
    struct Against {
        double seconds, converting, plain, toConverting, toPlain;
    };
    const auto against = [&](const std::vector<std::string>& run, const fs::path& output, const char* mode, bool keep) {
        const std::vector<std::string> converting = floorArgv(convertingFloor, mode);
        const std::vector<std::string> plain = floorArgv(ioFloor, mode);
        std::vector<double> times, convertingTimes, plainTimes, toConverting, toPlain;
        for (int i = 0; i < pairs + 20; ++i) {
            double took[3];
            for (int turn = 0; turn < 3; ++turn) {
                const int which = (i + turn) % 3;
                took[which] = which == 0   ? Time(run, output, keep).seconds
                              : which == 1 ? Time(converting, bitmap, keep).seconds
                                           : Time(plain, bitmap, keep).seconds;
            }
            if (i < 20) continue;
            times.push_back(took[0]);
            convertingTimes.push_back(took[1]);
            plainTimes.push_back(took[2]);
            toConverting.push_back(took[0] / took[1]);
            toPlain.push_back(took[0] / took[2]);
        }
        return Against{Median(times), Median(convertingTimes), Median(plainTimes), Median(toConverting),
                       Median(toPlain)};
    };

    std::printf(
        "whole run, median of %d rounds against the converting floor (one read of 76080 bytes, the\n"
        "frame converted in place by frame2bmp's kernel, one writev of 76086) and the plain floor\n"
        "(the same without the conversion):\n",
        pairs);
    for (const auto& contender : contenders) {
        const Against took = against(contender.argv, contender.output, "", false);
        const std::vector<std::string> floorRun = floorArgv(convertingFloor, "");
        const long floorPeak = PeakKiB(runner, floorRun, bitmap);
        const long peak = PeakKiB(runner, contender.argv, contender.output);
        std::printf(
            "  %-12s %6.3f ms  converting floor %6.3f ms, ratio %6.2f  plain floor %6.3f ms, ratio %6.2f\n"
            "  %-12s peak RSS %6ld KiB (converting floor %ld KiB, %+ld KiB)\n",
            contender.label.c_str(), took.seconds * 1e3, took.converting * 1e3, took.toConverting, took.plain * 1e3,
            took.toPlain, "", peak, floorPeak, peak - floorPeak);
    }
    const auto print = [&](const Against& took, const char* what) {
        std::printf(
            "  %-12s %6.3f ms  converting floor %6.3f ms, ratio %6.2f  plain floor %6.3f ms, ratio %6.2f\n"
            "  %-12s %s\n",
            "frame2bmp", took.seconds * 1e3, took.converting * 1e3, took.toConverting, took.plain * 1e3, took.toPlain,
            "", what);
    };
    // The floors that make their bitmap as frame2bmp makes a new one:
    // unnamed, then linked to its name (open, read, O_TMPFILE, write, link).
    print(against(contenders[0].argv, bitmap, "--unnamed", false),
          "(against the floors that write unnamed and link, as frame2bmp does: target <= 1.03)");
    // Replacing: the output exists and -f replaces it. The floors write a
    // temporary name, flush it to disk, close it and rename it over the old
    // file, as a replacement that must survive a power cut does.
    std::vector<std::string> force = contenders[0].argv;
    force.insert(force.begin() + 1, "-f");
    print(against(force, bitmap, "--replace-flushed", true),
          "(replacing with -f, against a temporary name written, flushed, closed and renamed over it)");
    fs::remove_all(folder);
    return 0;
}
