// From a path to one conversion: shared by the Windows and the POSIX entry.
#pragma once

#include <string_view>

#include "frontend/paths.h"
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
};

// What became of one path, and the output's path as notices name it: in
// the caller's buffer, or the output folder when the two would not fit
// together.
struct PathReport {
    ConvertReport report;
    std::string_view output;
};

// Names the output after `path` (the extension replaced by ".BMP"), into
// `outputPath`, and runs one conversion. A path whose parts are too long to
// keep whole is refused with "Can't open file", never cut.
PathReport ConvertPath(std::string_view path, FrameMemory frame, const PathOptions& options, PathBuffer& outputPath);

}  // namespace frame2bmp
