// From the argument text to the input and output paths.
//
// A path is split into drive, directory, name and extension and rebuilt from
// them; the output is the same path with the extension ".BMP". Both
// separators, '\' and '/', are understood, and a leading letter and colon
// is a drive, as on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// MAX_PATH_LENGTH, MAX_DIRECTORY_LENGTH and MAX_COMPONENT_LENGTH: the
// platform's own limits (Windows: 259, 255, 255; Linux: 4095, 4095, 255).
#include "path_limits.h"

namespace frame2bmp {

// The four parts of a path, each a view into the path it was split from
// (which must outlive them): no copies, so that a run touches no memory for
// them. Each is at most as long as the platform allows.
struct PathParts {
    std::string_view drive;      // empty, or a character and ':'
    std::string_view directory;  // empty, or ends with '\' or '/'; at most MAX_DIRECTORY_LENGTH
    std::string_view name;       // at most MAX_COMPONENT_LENGTH
    std::string_view extension;  // empty, or begins with '.'; at most MAX_COMPONENT_LENGTH
};

// Room for any path MakePath builds from parts within their limits: drive
// letter and ':', directory and a separator, name, '.', extension, NUL. A
// path built longer than MAX_PATH_LENGTH is the caller's to refuse.
inline constexpr std::size_t MADE_PATH_SIZE = 2 + MAX_DIRECTORY_LENGTH + 1 + MAX_COMPONENT_LENGTH + 1 +
                                              MAX_COMPONENT_LENGTH + 1;
using PathBuffer = std::array<char, MADE_PATH_SIZE>;

// A whole Windows command line without the program's name: a quoted name
// up to and including its closing quote, otherwise up to the first byte at
// or below the space.
std::string_view SkipProgramName(std::string_view commandLine);

// The argument text proper: every leading byte from 1 to 32 (blanks, tabs,
// other control characters) skipped.
std::string_view TrimArgumentText(std::string_view text);

// A leading double quote is dropped and the text cut at the next one;
// otherwise the whole text is the path, blanks included.
std::string_view PathFromArgumentText(std::string_view text);

// Splits `path`, scanning whole characters of the locale's encoding so that
// the trail byte of a double-byte character is never a separator or a dot.
// False, with `parts` unspecified, when the directory is longer than
// MAX_DIRECTORY_LENGTH or the name or extension longer than
// MAX_COMPONENT_LENGTH: cutting it would name some other file.
bool SplitPath(std::string_view path, PathParts& parts);

// Builds drive, directory, name and extension into `path`. Of the drive only
// its letter is taken and ':' always follows it, so "D:" (as SplitPath
// gives it) and "D" build the same path. A '\' follows a directory that does
// not end in a separator, and a '.' comes before an extension that does not
// begin with one. False, with `path` empty, when a part is longer than
// SplitPath allows.
bool MakePath(std::string_view drive, std::string_view directory, std::string_view name, std::string_view extension,
              PathBuffer& path);

enum class Naming {
    Named,
    PathTooLong,    // a part of the path is too long to keep whole
    FolderTooLong,  // the output folder and the output's name do not fit together
};

// Where a frame's bitmap goes, worked out once from the frame's path and
// kept as parts of strings that outlive it (the path, the output folder):
// the frame's path up to its extension, or, into an output folder, its last
// name up to the extension.
struct OutputName {
    std::string_view folder;  // the output folder; empty: beside the frame
    std::string_view stem;

    // The bitmap's path, NUL-terminated, into `path`: the folder and a '/'
    // unless it ends with one, the stem, ".BMP".
    const char* Write(PathBuffer& path) const;
};

// Works out the bitmap's path for the frame at `path`: the same path with
// the extension ".BMP", placed in `outputFolder` (under its last name) when
// that is not empty. The one home of the naming rules: conversions,
// batches and tests all call it. On FolderTooLong `output` holds the folder
// alone.
Naming NameOutput(std::string_view path, std::string_view outputFolder, OutputName& output);

// `path`, ended by a NUL as the system wants it, into `buffer`: a path
// that NameOutput named fits (an argument text's path is a part of the
// whole command line).
const char* WritePath(std::string_view path, PathBuffer& buffer);

// The input and output paths `path` names, written out: the input as given
// (its parts within their limits), the output as NameOutput works it out.
Naming NamePaths(std::string_view path, std::string_view outputFolder, PathBuffer& inputPath, PathBuffer& outputPath);

}  // namespace frame2bmp
