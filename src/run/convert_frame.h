// One conversion run: frame file in, bitmap file out, every failure reported
// to the user where it happens.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/files.h"

// MAX_PATH_LENGTH, the longest path the program opens, in bytes. Longer paths
// are refused, never cut to fit: a cut path names some other file.
#include "path_limits.h"

namespace frame2bmp {

// What happens to a file that stands at the output's name already.
enum class ReplacePolicy {
    Ask,    // the user is asked, and only Yes replaces it
    Force,  // replaced without asking
    Keep,   // kept without asking
};

struct ConvertOptions {
    ReplacePolicy replace = ReplacePolicy::Ask;
    // One of this program's own bitmaps, given in place of a frame, is
    // reported as skipped rather than converted: a wildcard over a folder of
    // frames without extensions matches the bitmaps of an earlier run too.
    bool skipOwnBitmaps = false;
    // Not NO_FILE: the frame is read from this open file (standard input),
    // which is left open, instead of from the input path.
    FileHandle input = NO_FILE;
    // Set: the bitmap is handed to it (standard output) instead of being
    // written to the output path, which nothing then looks at. False when
    // it could not take the whole bitmap, with errno saying why.
    bool (*writeBitmap)(Blocks bitmap) = nullptr;
    // False on a batch's worker threads, where no question may be asked:
    // an output that would be asked about is left for the thread that asks,
    // and nothing is done or reported (Deferred).
    bool mayAsk = true;
};

enum class ConvertOutcome {
    Converted,  // the whole bitmap stands at the output path, or went to writeBitmap
    Declined,   // the user did not let an existing output be replaced
    Kept,       // an existing output was kept, as the options asked
    Skipped,    // the input is one of this program's bitmaps; reported
    Deferred,   // it would ask, and may not here: nothing done, nothing reported
    Failed,     // a failure, already reported to the user
};

// Reads the frame at `inputPath`, asks before replacing anything that stands
// at `outputPath` (as the options say), converts, and writes the bitmap
// whole or not at all. The paths are those the notices name.
ConvertOutcome ConvertFrame(const char* inputPath, const char* outputPath,
                            const ConvertOptions& options = {});

}  // namespace frame2bmp
