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

// The command line's own words around them: "frame2bmp: FRAME: " and then
// these, with the paths, counts and reasons they name between them.
inline constexpr std::string_view TEXT_WRITTEN = "written ";
inline constexpr std::string_view TEXT_KEPT = "kept ";
inline constexpr std::string_view TEXT_SKIPPED = "skipped: already a bitmap";
inline constexpr std::string_view TEXT_NOT_REPLACED = " exists; not replaced (-f replaces it)";
inline constexpr std::string_view TEXT_NOT_WHOLE = ": not a whole bitmap";
inline constexpr std::string_view TEXT_SHORT_FRAME = "too short for a frame";  // after "N bytes, "
inline constexpr std::string_view TEXT_BYTES = " bytes, ";
inline constexpr std::string_view TEXT_INPUT_IS_OUTPUT = "input file is output file";
inline constexpr std::string_view TEXT_WRITTEN_FROM = "written from ";  // the earlier frame, then TEXT_IN_THIS_RUN
inline constexpr std::string_view TEXT_IN_THIS_RUN = " in this run";
inline constexpr std::string_view TEXT_NO_TERMINAL_FRAMES = "frames are not read from a terminal";
inline constexpr std::string_view TEXT_NO_TERMINAL_BITMAPS = "bitmaps are not written to a terminal";
inline constexpr std::string_view TEXT_REDIRECT_INPUT = "; redirect standard input";
inline constexpr std::string_view TEXT_REDIRECT_OUTPUT = "; redirect standard output";
inline constexpr std::string_view TEXT_LATE_OPTION = " (options come before the files)";
inline constexpr std::string_view TEXT_LEFT_BEHIND = "; left behind: ";
// A Write error once the bitmap had its name: it stands, perhaps not on disk.
inline constexpr std::string_view TEXT_NOT_ON_DISK = "written, but may not be on disk";
inline constexpr std::string_view TEXT_WRITE_ERROR_ON = " on ";  // "Write error on BITMAP"
inline constexpr std::string_view TEXT_ASK_ANSWERS = " [y/N] ";
// The summary of a run of several files (-v): "N frames: N written, ...".
inline constexpr std::string_view TEXT_FRAMES = " frames:";
inline constexpr std::string_view TEXT_SUM_WRITTEN = "written";
inline constexpr std::string_view TEXT_SUM_KEPT = "kept";
inline constexpr std::string_view TEXT_SUM_SKIPPED = "skipped";
inline constexpr std::string_view TEXT_SUM_NOT_REPLACED = "not replaced";
inline constexpr std::string_view TEXT_SUM_FAILED = "failed";
inline constexpr std::string_view TEXT_SUM_STOPPED = "not converted (stopped)";
// The last box of a run whose failure boxes were stopped (--gui), after the
// summary: "Failures not shown in a box: N".
inline constexpr std::string_view TEXT_UNBOXED = "Failures not shown in a box: ";

// The command line's cleaning of dead runs' temporaries (--clean).
inline constexpr std::string_view TEXT_TEMPORARY_REMOVED = "removed: no running conversion held it";
inline constexpr std::string_view TEXT_TEMPORARY_HELD = "kept: a running conversion holds it";
inline constexpr std::string_view TEXT_TEMPORARY_UNPROVEN = "kept: can't tell whether a running conversion holds it";
inline constexpr std::string_view TEXT_TEMPORARY_NOT_REMOVED = "can't remove it";
inline constexpr std::string_view TEXT_CANT_READ_FOLDER = "can't read the folder";
// The sum (-v): "N temporaries removed, N in use by running conversions, N failed".
inline constexpr std::string_view TEXT_TEMPORARIES_REMOVED = " temporaries removed, ";
inline constexpr std::string_view TEXT_TEMPORARIES_IN_USE = " in use by running conversions, ";
inline constexpr std::string_view TEXT_TEMPORARIES_FAILED = " failed";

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
