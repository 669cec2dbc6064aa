// frame2bmp against the floors of the same work, in FOLDER (whose file system
// it names): each of the runs below beside the floor that converts every
// frame with the program's own kernel and writes it as the program does
// (the target) and beside the plain floor that converts nothing (for
// reference: the difference between the two floors is the kernel's own
// cost). Before anything is timed, every converting floor's bitmaps are
// checked byte for byte against the program's.
//
//  - one new frame, PAIRS runs of each a round, against the floor that makes
//    its bitmap unnamed and links it, as frame2bmp makes a new one;
//  - -j 1 over FILES new frames, against the same floor over the same files;
//  - -f -j 1 over FILES existing bitmaps, against the floor that writes
//    temporary names, flushes them in the same groups of 32 (one syncfs)
//    and renames them over the old bitmaps;
//  - --sync -j 1 over FILES new frames, against the floor that flushes the
//    same groups, names flushed too;
//  - --sync -j 1 over SYNC_FILES new frames, against the same run without
//    --sync followed by one `sync -f` of the folder (and against the
//    floors flushing the same groups);
//  - a thread a processor over FILES new frames, against the unnamed floor
//    on as many threads.
//
// The runs of a row take turns, the one that goes first changing every round,
// for ROUNDS rounds (SYNC_ROUNDS for the SYNC_FILES row); prints the medians
// of the wall time and of the children's processor time (user and system),
// and the medians of the per-round ratios.
//
//   same_work FRAME2BMP IO_FLOOR IO_FLOOR_CONVERTING IO_FLOOR_BATCH
//             IO_FLOOR_BATCH_CONVERTING FRAME FOLDER [FILES] [ROUNDS] [PAIRS]
//             [SYNC_FILES] [SYNC_ROUNDS]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sched.h>

#include "timed_run.h"

namespace fs = std::filesystem;

namespace {

// How a row's run leaves the folder before it starts.
enum class Before {
    New,  // no bitmap: every output is made
    Old,  // every bitmap there, on disk, to be replaced
};

// One contender of a row: a run (or two, one after the other, timed as one).
struct Contender {
    const char* label;
    std::vector<std::vector<std::string>> runs;
    std::vector<double> wall, cpu;
};

struct Row {
    std::string label;
    Before before;
    int repeat;     // runs a round of one frame each; 0: one run over the row's files
    double target;  // the most the program may take, as a multiple of the converting floor
    int files;      // the frames the row runs over
    int rounds;
    Contender program, converting, plain;
    // Where the target is the program's own run without a flush (the SYNC_FILES
    // row), that run; the floors are printed beside.
    bool againstOwnRun = false;
    Contender ownRun = {};
};

struct Folder {
    fs::path path;
    std::vector<std::string> inputs;
    std::vector<fs::path> outputs;
    std::string oldBitmap;  // what stands at each output's name for a replacement
};

Folder MakeFolder(const fs::path& parent, const char* frame, int count, const char* label) {
    Folder folder;
    folder.path = parent / (std::string("frame2bmp-same-work-") + label + "-" + std::to_string(getpid()));
    fs::create_directories(folder.path);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%05d", i);
        folder.inputs.push_back((folder.path / (std::string(name) + ".dat")).string());
        folder.outputs.push_back(folder.path / (std::string(name) + ".BMP"));
        fs::copy_file(frame, folder.inputs.back(), fs::copy_options::overwrite_existing);
    }
    return folder;
}

// The folder as a row needs it before a run, on disk: the page cache's dirty
// pages of the run before are not left for this run to flush.
void Prepare(const Folder& folder, Before before, int count) {
    for (int i = 0; i < count; ++i) {
        if (before == Before::New) {
            unlink(folder.outputs[static_cast<std::size_t>(i)].c_str());
        } else {
            fs::copy_file(folder.inputs[static_cast<std::size_t>(i)], folder.outputs[static_cast<std::size_t>(i)],
                          fs::copy_options::overwrite_existing);
        }
    }
    sync();
}

// Every output whole after a run (not timed).
void CheckWhole(const Folder& folder, int count, const char* who) {
    for (int i = 0; i < count; ++i) {
        std::error_code error;
        if (fs::file_size(folder.outputs[static_cast<std::size_t>(i)], error) != 76086) {
            std::fprintf(stderr, "%s wrote no whole %s\n", who, folder.outputs[static_cast<std::size_t>(i)].c_str());
            std::exit(1);
        }
    }
}

Took RunContender(const Contender& contender, const Folder& folder, const Row& row) {
    Took took;
    const int times = row.repeat > 0 ? row.repeat : 1;
    for (int i = 0; i < times; ++i) {
        if (row.repeat > 0 || i == 0) Prepare(folder, row.before, row.repeat > 0 ? 1 : row.files);
        for (const auto& run : contender.runs) took = took + TimedRunTook(run);
    }
    CheckWhole(folder, row.repeat > 0 ? 1 : row.files, contender.label);
    return took;
}

double RatioOf(const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < over.size(); ++i) ratios.push_back(over[i] / under[i]);
    return Median(ratios);
}

void Print(const Row& row) {
    const double each = row.repeat > 0 ? row.repeat : 1;
    std::printf("%s (median of %d rounds)\n", row.label.c_str(), row.rounds);
    const auto line = [&](const Contender& contender) {
        std::printf("  %-40s wall %9.3f ms  processor %9.3f ms\n", contender.label, Median(contender.wall) * 1e3 / each,
                    Median(contender.cpu) * 1e3 / each);
    };
    line(row.program);
    if (row.againstOwnRun) line(row.ownRun);
    line(row.converting);
    line(row.plain);
    if (row.againstOwnRun) {
        std::printf("  target: %.3f x wall, %.3f x processor the same run without --sync and one sync -f (<= %.2f)\n",
                    RatioOf(row.program.wall, row.ownRun.wall), RatioOf(row.program.cpu, row.ownRun.cpu), row.target);
        std::printf("  %.3f x wall, %.3f x processor the converting floor flushing the same groups\n",
                    RatioOf(row.program.wall, row.converting.wall), RatioOf(row.program.cpu, row.converting.cpu));
    } else {
        std::printf("  target: %.3f x wall, %.3f x processor the converting floor (<= %.2f)\n",
                    RatioOf(row.program.wall, row.converting.wall), RatioOf(row.program.cpu, row.converting.cpu),
                    row.target);
    }
    std::printf("  reference: %.3f x wall, %.3f x processor the plain floor, which converts nothing\n",
                RatioOf(row.program.wall, row.plain.wall), RatioOf(row.program.cpu, row.plain.cpu));
    std::fflush(stdout);
}

void Measure(Row& row, const Folder& folder) {
    std::vector<Contender*> contenders = {&row.program, &row.converting, &row.plain};
    if (row.againstOwnRun) contenders.push_back(&row.ownRun);
    // One round of each to warm the page cache and the binaries.
    for (Contender* contender : contenders) RunContender(*contender, folder, row);
    for (int round = 0; round < row.rounds; ++round) {
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            Contender& contender = *contenders[(static_cast<std::size_t>(round) + turn) % contenders.size()];
            const Took took = RunContender(contender, folder, row);
            contender.wall.push_back(took.wall);
            contender.cpu.push_back(took.cpu);
        }
    }
    Print(row);
}

// Each converting floor's bitmaps, made the way a row makes them, against
// the program's own bitmap of the same frame; ends the benchmark otherwise.
void CheckFloors(const std::vector<Row>& rows, const Folder& folder, const std::string& program) {
    Prepare(folder, Before::New, 1);
    TimedRun({program, folder.inputs[0]});
    const std::string expected = Contents(folder.outputs[0]);
    if (expected.size() != 76086) {
        std::fprintf(stderr, "frame2bmp wrote no whole bitmap of %s\n", folder.inputs[0].c_str());
        std::exit(1);
    }
    for (const Row& row : rows) {
        const int count = row.repeat > 0 ? 1 : row.files;
        for (const Contender* contender : {&row.program, &row.converting}) {
            Prepare(folder, row.before, count);
            for (const auto& run : contender->runs) TimedRun(run);
            CheckSameBytes(std::vector<fs::path>(folder.outputs.begin(), folder.outputs.begin() + count), expected,
                           row.label + ", " + contender->label);
        }
    }
}

std::vector<std::string> Over(std::vector<std::string> head, const Folder& folder, int count) {
    head.insert(head.end(), folder.inputs.begin(), folder.inputs.begin() + count);
    return head;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(
            stderr,
            "usage: same_work FRAME2BMP IO_FLOOR IO_FLOOR_CONVERTING IO_FLOOR_BATCH IO_FLOOR_BATCH_CONVERTING\n"
            "                 FRAME FOLDER [FILES] [ROUNDS] [PAIRS] [SYNC_FILES] [SYNC_ROUNDS]\n");
        return 2;
    }
    const int files = argc > 8 ? std::atoi(argv[8]) : 1000;
    const int rounds = argc > 9 ? std::atoi(argv[9]) : 15;
    const int pairs = argc > 10 ? std::atoi(argv[10]) : 50;
    const int syncFiles = argc > 11 ? std::atoi(argv[11]) : 10000;
    const int syncRounds = argc > 12 ? std::atoi(argv[12]) : 5;
    if (files < 1 || rounds < 1 || pairs < 1 || syncFiles < 0 || syncRounds < 1) return 2;

    const Folder folder = MakeFolder(argv[7], argv[6], std::max(files, syncFiles), "run");
    const std::string program = InstalledCopy(argv[1], folder.path);
    const std::string floor = InstalledCopy(argv[2], folder.path);
    const std::string floorConverting = InstalledCopy(argv[3], folder.path);
    const std::string batch = InstalledCopy(argv[4], folder.path);
    const std::string batchConverting = InstalledCopy(argv[5], folder.path);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int threads = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    const std::string jobs = std::to_string(threads);
    const std::string in = folder.inputs[0];
    const std::string out = folder.outputs[0].string();

    // A row whose three contenders are the program with `options` and both
    // floors with `floorOptions`, over `count` files (or one frame).
    const auto row = [&](std::string label, Before before, int repeat, double target, int count, int roundCount,
                         const std::vector<std::string>& options, const std::vector<std::string>& floorOptions) {
        Row made{std::move(label), before, repeat, target, count, roundCount, {}, {}, {}};
        std::vector<std::string> run = {program};
        run.insert(run.end(), options.begin(), options.end());
        const bool one = repeat > 0;
        std::vector<std::string> converting = {one ? floorConverting : batchConverting};
        std::vector<std::string> plain = {one ? floor : batch};
        for (auto* command : {&converting, &plain})
            command->insert(command->end(), floorOptions.begin(), floorOptions.end());
        if (one) {
            run.push_back(in);
            for (auto* command : {&converting, &plain}) {
                command->push_back(in);
                command->push_back(out);
            }
            made.program = {"frame2bmp", {run}, {}, {}};
        } else {
            made.program = {"frame2bmp", {Over(run, folder, count)}, {}, {}};
            converting = Over(converting, folder, count);
            plain = Over(plain, folder, count);
        }
        made.converting = {"converting floor", {converting}, {}, {}};
        made.plain = {"plain floor", {plain}, {}, {}};
        return made;
    };
    const std::vector<std::string> groups = {"--flush-groups", "32"};
    std::vector<Row> rows = {
        row("one run, one new frame", Before::New, pairs, 1.03, 1, rounds, {}, {"--unnamed"}),
        row("-j 1 over " + std::to_string(files) + " new frames", Before::New, 0, 1.03, files, rounds, {"-j", "1"},
            {"--unnamed"}),
        row("-f -j 1 over " + std::to_string(files) + " replacements, groups of 32 flushed", Before::Old, 0, 1.08,
            files, rounds, {"-f", "-j", "1"}, {"--replace", "--flush-groups", "32"}),
        row("--sync -j 1 over " + std::to_string(files) + " new frames, groups of 32 flushed", Before::New, 0, 1.05,
            files, rounds, {"--sync", "-j", "1"}, {"--flush-groups", "32", "--sync-names"}),
        row("-j " + jobs + " (a thread a processor) over " + std::to_string(files) + " new frames", Before::New, 0,
            1.05, files, rounds, {"-j", jobs}, {"--unnamed", "--threads", jobs}),
    };
    if (syncFiles > 0) {
        Row flushed = row("--sync -j 1 over " + std::to_string(syncFiles) + " new frames", Before::New, 0, 1.3,
                          syncFiles, syncRounds, {"--sync", "-j", "1"}, {"--flush-groups", "32", "--sync-names"});
        flushed.againstOwnRun = true;
        flushed.ownRun = {
            "frame2bmp -j 1, then sync -f of the folder",
            {Over({program, "-j", "1"}, folder, syncFiles), {"/usr/bin/sync", "-f", folder.path.string()}},
            {},
            {}};
        rows.push_back(std::move(flushed));
    }

    CheckFloors(rows, folder, program);
    std::printf("frame2bmp against the floors of the same work on %s, %s, %d threads a processor's\n",
                FileSystemOf(folder.path).c_str(), Processor().c_str(), threads);
    std::printf("(the converting floors' bitmaps checked byte for byte against frame2bmp's first)\n");
    for (Row& each : rows) Measure(each, folder);
    fs::remove_all(folder.path);
    return 0;
}
