// frame2bmp --clean: the hidden temporaries that dead runs left in folders,
// removed, and what was found told as the program's other notices are.
#pragma once

#include <span>

namespace frame2bmp {

// Removes from each folder (not below it) the temporaries no live run
// holds; a line for each one that had to stay for want of proof or could
// not be removed, and for each folder that could not be read; with
// `verbose`, a line for every temporary found too, and a sum. True when
// nothing failed: every temporary found went or is a live run's.
bool CleanFolders(std::span<char* const> folders, bool verbose);

}  // namespace frame2bmp
