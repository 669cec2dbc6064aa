// Times one run of a program as a script would start it: standard output
// and error on /dev/null, standard input from `input`. Ends the benchmark
// if the program cannot start or does not exit with status 0.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The middle of the values: other work on a shared machine only ever adds
// time, to some rounds.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What one run took: wall time, and the processor time of the child (its
// user and system time, as wait4 reports them).
struct Took {
    double wall = 0;
    double cpu = 0;
};

inline Took operator+(Took a, Took b) {
    return {a.wall + b.wall, a.cpu + b.cpu};
}

inline Took TimedRunTook(const std::vector<std::string>& args, const char* input = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t child;
    if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&files);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {took.count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

inline double TimedRun(const std::vector<std::string>& args, const char* input = "/dev/null") {
    return TimedRunTook(args, input).wall;
}

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ends the benchmark, loudly, unless every one of `outputs` holds exactly
// `expected`: a converting floor is only a floor of the program's work if
// it writes the program's bitmap.
inline void CheckSameBytes(const std::vector<std::filesystem::path>& outputs, const std::string& expected,
                           const std::string& who) {
    for (const auto& output : outputs) {
        if (Contents(output) != expected) {
            std::fprintf(stderr, "%s: %s is not byte for byte frame2bmp's bitmap of the same frame\n", who.c_str(),
                         output.c_str());
            std::exit(1);
        }
    }
}

// The processor every figure is measured on, as /proc/cpuinfo names it.
inline std::string Processor() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "an unknown processor";
}

// The file system that holds `folder`.
inline std::string FileSystemOf(const std::filesystem::path& folder) {
    struct statfs status {};
    if (statfs(folder.c_str(), &status) != 0) return "an unknown file system";
    switch (static_cast<unsigned long>(status.f_type)) {
        case 0x58465342:
            return "XFS";
        case 0xEF53:
            return "ext4";
        case 0x9123683E:
            return "btrfs";
        case 0x01021994:
            return "tmpfs";
        default:
            return "file system 0x" + [&] {
                char hex[32];
                std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(status.f_type));
                return std::string(hex);
            }();
    }
}

// A copy of the program at `path` in `folder`, written in one go as an
// installation writes it, to be timed in its place. The file a linker has
// just written starts more slowly than the same bytes copied (here, an AMD
// EPYC under Linux 6, about 5 % of a run of one frame for frame2bmp): timing
// it would measure how the build wrote the file, not the program.
inline std::string InstalledCopy(const std::string& path, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path copy = folder / ("installed-" + fs::path(path).filename().string());
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// COUNT copies of FRAME in a new folder of this process's under /tmp, named
// clip00000.dat and so on; their paths, and those of their bitmaps.
struct Frames {
    std::filesystem::path folder;
    std::vector<std::string> inputs;
    std::vector<std::filesystem::path> outputs;
};

inline Frames CopiesOf(const char* frame, int count, const char* label) {
    namespace fs = std::filesystem;
    Frames frames;
    frames.folder = fs::temp_directory_path() / (std::string("frame2bmp-") + label + "-" + std::to_string(getpid()));
    fs::create_directories(frames.folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%05d", i);
        const fs::path input = frames.folder / (std::string(name) + ".dat");
        fs::copy_file(frame, input, fs::copy_options::overwrite_existing);
        frames.inputs.push_back(input.string());
        frames.outputs.push_back(frames.folder / (std::string(name) + ".BMP"));
    }
    return frames;
}
