// One conversion run: frame file in, bitmap file out, every failure reported
// to the user where it happens.
#pragma once

#include <cstddef>
#include <string_view>

// MAX_PATH_LENGTH, the longest path the program opens, in bytes. Longer paths
// are refused, never cut to fit: a cut path names some other file.
#include "path_limits.h"

namespace frame2bmp {

// The program's notices, shown exactly as they stand.
inline constexpr std::string_view TEXT_CANT_OPEN = "Can't open file";
inline constexpr std::string_view TEXT_READ_ERROR = "Read error";
inline constexpr std::string_view TEXT_REPLACE = "Output file exists. Replace?";
inline constexpr std::string_view TEXT_CANT_CREATE = "Can't create file";
inline constexpr std::string_view TEXT_WRITE_ERROR = "Write error";

enum class ConvertOutcome {
    Converted,  // the whole bitmap stands at the output path
    Declined,   // the user did not let an existing output be replaced
    Failed,     // a failure, already reported to the user
};

// Reads the frame at `inputPath`, asks before replacing anything that stands
// at `outputPath`, converts, and writes the bitmap whole or not at all.
ConvertOutcome ConvertFrame(const char* inputPath, const char* outputPath);

}  // namespace frame2bmp
