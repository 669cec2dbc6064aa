// From a path to one conversion: shared by the Windows and the POSIX entry.
#pragma once

#include <string_view>

#include "run/convert_frame.h"

namespace frame2bmp {

// The path an argument text names: leading bytes 1 to 32 skipped, then a
// path in double quotes cut at the closing one, or else the whole text.
std::string_view PathOfArgumentText(std::string_view argumentText);

struct PathOptions {
    ConvertOptions convert;
    // Not empty: each bitmap is written into this folder, under the last
    // name of the path it would have beside its frame.
    std::string_view outputFolder;
    // Each output written or kept is reported.
    bool verbose = false;
};

// Names the output after `path` (the extension replaced by ".BMP") and runs
// one conversion. A path whose parts are too long to keep whole is refused
// with "Can't open file", never cut.
ConvertOutcome ConvertPath(std::string_view path, const PathOptions& options = {});

// Reports what became of the output at `outputPath`, when asked to: written,
// or kept at the options' word. A file kept at the user's No was reported
// where the question was asked, if anywhere.
void ReportOutcome(ConvertOutcome outcome, std::string_view outputPath, bool verbose);

}  // namespace frame2bmp
