// The program's fixed texts, shown exactly as they stand by both presenters
// (the command line's lines and the Windows program's boxes), each wrapped
// as its presenter wraps everything.
#pragma once

#include <string_view>

#include "run/convert_frame.h"

namespace frame2bmp {

inline constexpr std::string_view TEXT_CANT_OPEN = "Can't open file";
inline constexpr std::string_view TEXT_READ_ERROR = "Read error";
inline constexpr std::string_view TEXT_REPLACE = "Output file exists. Replace?";
inline constexpr std::string_view TEXT_CANT_CREATE = "Can't create file";
inline constexpr std::string_view TEXT_WRITE_ERROR = "Write error";

// The command line's cleaning of dead runs' temporaries (--clean).
inline constexpr std::string_view TEXT_TEMPORARY_REMOVED = "removed: no running conversion held it";
inline constexpr std::string_view TEXT_TEMPORARY_HELD = "kept: a running conversion holds it";
inline constexpr std::string_view TEXT_TEMPORARY_UNPROVEN = "kept: can't tell whether a running conversion holds it";
inline constexpr std::string_view TEXT_TEMPORARY_NOT_REMOVED = "can't remove it";
inline constexpr std::string_view TEXT_CANT_READ_FOLDER = "can't read the folder";

constexpr std::string_view TextOf(Failure failure) {
    switch (failure) {
        case Failure::CantOpen:
            return TEXT_CANT_OPEN;
        case Failure::ReadError:
            return TEXT_READ_ERROR;
        case Failure::CantCreate:
            return TEXT_CANT_CREATE;
        case Failure::WriteError:
            return TEXT_WRITE_ERROR;
        case Failure::None:
            break;
    }
    return {};
}

}  // namespace frame2bmp
