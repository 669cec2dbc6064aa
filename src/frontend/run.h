// From a path to one conversion: shared by the Windows and the POSIX entry.
#pragma once

#include <string_view>

#include "frontend/paths.h"
#include "run/convert_frame.h"

namespace frame2bmp {

// The path an argument text names: leading bytes 1 to 32 skipped, then a
// path in double quotes cut at the closing one, or else the whole text.
std::string_view PathOfArgumentText(std::string_view argumentText);

// What a run does with every path, fixed once for the run.
struct PathOptions {
    RunPolicy policy;
    // Not empty: each bitmap is written into this folder, under the last
    // name of the path it would have beside its frame.
    std::string_view outputFolder;
};

// A file's names, worked out once from its path as given: the frame, and
// where its bitmap goes (or why it cannot be named). Views into the path
// and the output folder, which must outlive it.
struct FileNames {
    std::string_view frame;
    Naming naming = Naming::PathTooLong;
    OutputName output;
};

// Works out the names of the frame at `path`, its bitmap placed in
// `outputFolder` when that is not empty.
FileNames NameFile(std::string_view path, std::string_view outputFolder);

// The bitmap's path as notices name it: written into `buffer`, or the
// output folder when the two would not fit together; empty when the frame's
// own path cannot be named.
std::string_view OutputText(const FileNames& names, PathBuffer& buffer);

// What became of one path, and the output's path as notices name it (as
// OutputText gives it).
struct PathReport {
    ConvertReport report;
    std::string_view output;
};

// Runs one conversion, from the frame to its bitmap as `names` name them. A
// path whose parts are too long to keep whole is refused with "Can't open
// file", never cut.
PathReport ConvertPath(const FileNames& names, FrameMemory frame, const PathOptions& options,
                       const ConvertOptions& file, PathBuffer& outputPath);

}  // namespace frame2bmp
