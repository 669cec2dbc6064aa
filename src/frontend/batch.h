// Many frames in one run, on worker threads, looking to the user exactly
// as a run of one thread would.
#pragma once

#include <span>

#include "frontend/run.h"

namespace frame2bmp {

// How many processors this process may run on (its affinity), at least 1.
unsigned UsableProcessors();

// Converts each of `paths` as ConvertPath does, on `jobs` worker threads
// (two or more; one thread is the caller's plain loop).
// What the user sees and what is written are what one thread would show and
// write: notice lines in argument order, each question asked on this thread
// when its file's turn comes (standard input read in that order), the same
// files written. Files whose names meet those of an earlier file (one's
// output is the other's input or output) wait for it. Memory stays bounded:
// workers run at most a few files per worker ahead of what has been shown.
// True when any file failed.
bool ConvertPaths(std::span<char* const> paths, const PathOptions& options, unsigned jobs);

}  // namespace frame2bmp
