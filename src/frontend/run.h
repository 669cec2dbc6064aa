// One argument text, one conversion: shared by the Windows and the POSIX
// entry.
#pragma once

#include <string_view>

#include "convert/convert_frame.h"

namespace frame2bmp {

// The path an argument text names: leading bytes 1 to 32 skipped, then a
// path in double quotes cut at the closing one, or else the whole text.
std::string_view PathOfArgumentText(std::string_view argumentText);

// Names the output after `path` (the extension replaced by ".BMP") and runs
// one conversion. A path whose parts are too long to keep whole is refused
// with "Can't open file" and the path, never cut.
ConvertOutcome ConvertPath(std::string_view path);

}  // namespace frame2bmp
