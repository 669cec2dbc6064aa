// A run of the POSIX program over its files: one driver for any number of
// threads. It owns the argument order, the question, the tally and so the
// exit status; what the user sees comes in argument order, whatever
// finishes first, exactly as one thread would show it.
#pragma once

#include <span>

#include "frontend/present_posix.h"
#include "frontend/run.h"

namespace frame2bmp {

// How the frames are named on the command line for standard input and
// output.
inline constexpr char STANDARD_INPUT[] = "(standard input)";
inline constexpr char STANDARD_OUTPUT[] = "(standard output)";

// What standard input and output are to a run, found once before it
// starts: the frame - is read from `input`, and a bitmap for standard
// output (-c, or the frame -) is written by `writeOutput`.
struct StandardStreams {
    bool bitmapsToOutput = false;  // -c: every bitmap to standard output
    InputFile input;               // standard input, when a frame is -
    SystemError (*writeOutput)(Blocks bitmap) = nullptr;
    FileIdentity output;  // what standard output is, when it is a file
};

struct DriverSettings {
    PathOptions options;  // replace policy, bitmaps skipped, output folder
    Presenter presenter;
    StandardStreams streams;
    // Threads to convert on: 1 converts on the calling thread alone, in a
    // plain loop that starts nothing; more run workers beside it.
    unsigned jobs = 1;
};

// How many processors this process may run on (its affinity), at least 1.
unsigned UsableProcessors();

// Converts each of `paths` in turn, shows what became of each in argument
// order, asks (on this thread, at each file's turn) where a question is
// due, and with -v ends a run of several files with a summary. A later
// frame whose bitmap would land where an earlier frame of the same run
// wrote one fails instead, whatever the threads. The tally, for the exit
// status; nullopt-like `files == 0` when the run could not even start (not
// enough memory for the list of files), said on standard error.
Tally ConvertFiles(std::span<char* const> paths, const DriverSettings& settings);

}  // namespace frame2bmp
