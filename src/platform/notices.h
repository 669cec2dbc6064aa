// How the program speaks to its user.
//
// A run reports what happened to a file (Report) and asks before it
// replaces one (AskToReplace). How that is shown is the platform's matter:
// on Windows, modal message boxes with the fixed texts alone; on POSIX
// systems, one line on standard error, "frame2bmp: PATH: TEXT[: reason]",
// or boxes when the user asked for them.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace frame2bmp {

// The program's notice texts, shown exactly as they stand.
inline constexpr std::string_view TEXT_CANT_OPEN = "Can't open file";
inline constexpr std::string_view TEXT_READ_ERROR = "Read error";
inline constexpr std::string_view TEXT_REPLACE = "Output file exists. Replace?";
inline constexpr std::string_view TEXT_CANT_CREATE = "Can't create file";
inline constexpr std::string_view TEXT_WRITE_ERROR = "Write error";

enum class Notice {
    // Failures: the run stops for this file.
    CantOpen,    // about the input
    ReadError,   // about the input
    CantCreate,  // about the output
    WriteError,  // about the output
    // What became of a file, for a user who wants to hear it.
    Written,     // about the output
    Kept,        // about the output, left as it was
    Skipped,     // about the input: one of this program's own bitmaps
};

// The words each notice starts with.
constexpr std::string_view TextOf(Notice notice) {
    switch (notice) {
        case Notice::CantOpen: return TEXT_CANT_OPEN;
        case Notice::ReadError: return TEXT_READ_ERROR;
        case Notice::CantCreate: return TEXT_CANT_CREATE;
        case Notice::WriteError: return TEXT_WRITE_ERROR;
        case Notice::Written: return "written";
        case Notice::Kept: return "kept";
        case Notice::Skipped: return "skipped";
    }
    return {};
}

constexpr bool IsFailure(Notice notice) {
    return notice == Notice::CantOpen || notice == Notice::ReadError ||
           notice == Notice::CantCreate || notice == Notice::WriteError;
}

// Why a step failed, as far as it is known.
struct Reason {
    Reason() = default;
    Reason(int error_, FileHandle input_ = NO_FILE, std::string_view leftover_ = {})
        : error(error_), input(input_), leftover(leftover_) {}

    int error = 0;               // the errno value the step left; 0: none known
    FileHandle input = NO_FILE;  // for a read error: the input, still open
    // A temporary file that could not be removed again, by its name in the
    // output's folder; empty when nothing was left behind.
    std::string_view leftover;
};

// Reports `notice` about the file at `path`.
void Report(Notice notice, std::string_view path, Reason reason = {});

// Asks whether the existing file at `outputPath` may be replaced; true only
// for an explicit Yes.
bool AskToReplace(std::string_view outputPath);

// The two message boxes that Report and AskToReplace are built on where
// notices are only boxes (Windows; see notices_boxes.cpp): a text with a
// single OK, returning once it has been acknowledged; and a Yes/No
// question, true only for an explicit Yes.
void ShowNotice(std::string_view text);
bool AskYesNo(std::string_view text);

// In a run that converts several files: the boxes that follow (on Windows,
// for the files a shortcut passes after its marker, and on POSIX systems
// with --gui) belong to the input at `inputPath`, until the next call, and
// each one begins with a line "inputPath:", since a box is gone once
// answered. `inputPath` must stay valid until the next call.
void IntroduceNoticesWith(std::string_view inputPath);

// The text a box shows for `text`: after the line "inputPath:" when
// IntroduceNoticesWith named an input.
std::string BoxText(std::string_view text);

// The boxes that tell a failure, one after the other: its text; for a file
// that cannot be opened or created, a box with its path; and a box with the
// name of any temporary file that could not be removed, which is never left
// unsaid. Each is shown by `show`, which is false when it could not show
// one; then nothing more is shown and the result is false, so that the
// caller tells the whole notice another way.
bool ShowFailureBoxes(Notice notice, std::string_view path, const Reason& reason,
                      bool (*show)(std::string_view text));

}  // namespace frame2bmp
