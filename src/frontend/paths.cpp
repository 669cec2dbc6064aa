#include "frontend/paths.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace frame2bmp {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// `length` bytes of `text` from `start`, or all from `start`; `start` is
// never past the end. Unlike std::string_view::substr it has no bounds check
// that throws (docs/internals.md, "Rules of the code").
std::string_view Part(std::string_view text, std::size_t start, std::size_t length = std::string_view::npos) {
    const std::size_t left = text.size() - start;
    return {text.data() + start, length < left ? length : left};
}

// Whether the last whole character of `text` (not empty) is a separator.
bool EndsWithSeparator(std::string_view text) {
    std::size_t last = 0;
    for (std::size_t at = 0; at < text.size(); at += CharacterLength(Part(text, at))) {
        last = at;
    }
    return last + 1 == text.size() && IsSeparator(text[last]);
}

// Copies `text` to `at`, and returns where it ends.
char* Append(char* at, std::string_view text) {
    return std::copy(text.begin(), text.end(), at);
}

// The limits a path's parts are kept within, so that a path is never cut:
// what SplitPath accepts and MakePath has room for.
bool WithinLimits(const PathParts& parts) {
    return parts.directory.size() <= MAX_DIRECTORY_LENGTH && parts.name.size() <= MAX_COMPONENT_LENGTH &&
           parts.extension.size() <= MAX_COMPONENT_LENGTH;
}

}  // namespace

std::string_view SkipProgramName(std::string_view commandLine) {
    std::size_t end = 0;
    if (!commandLine.empty() && commandLine[0] == '"') {
        const std::size_t quote = commandLine.find('"', 1);
        end = quote == std::string_view::npos ? commandLine.size() : quote + 1;
    } else {
        while (end < commandLine.size() && static_cast<unsigned char>(commandLine[end]) > ' ') ++end;
    }
    return Part(commandLine, end);
}

std::string_view TrimArgumentText(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] >= 1 && text[start] <= 32) ++start;
    return Part(text, start);
}

std::string_view PathFromArgumentText(std::string_view text) {
    if (text.empty() || text[0] != '"') return text;
    const std::string_view quoted = Part(text, 1);
    return Part(quoted, 0, quoted.find('"'));
}

bool SplitPath(std::string_view path, PathParts& parts) {
    const std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    parts.drive = Part(path, 0, start);

    // Whole characters only: a single-byte character alone can be a
    // separator or a dot. A dot in the directory never starts an extension.
    const std::size_t directoryEnd = LastNameStart(path);
    std::size_t dot = std::string_view::npos;
    for (std::size_t at = directoryEnd; at < path.size();) {
        const std::size_t length = CharacterLength(Part(path, at));
        if (length == 1 && path[at] == '.') dot = at;
        at += length;
    }

    const bool hasExtension = dot != std::string_view::npos;
    const std::size_t nameEnd = hasExtension ? dot : path.size();
    parts.directory = Part(path, start, directoryEnd - start);
    parts.name = Part(path, directoryEnd, nameEnd - directoryEnd);
    parts.extension = Part(path, nameEnd);
    return WithinLimits(parts);
}

bool MakePath(std::string_view drive, std::string_view directory, std::string_view name, std::string_view extension,
              PathBuffer& path) {
    path[0] = '\0';
    if (!WithinLimits({drive, directory, name, extension})) return false;
    std::size_t used = 0;
    const auto append = [&](std::string_view text) {
        if (!text.empty()) std::memcpy(path.data() + used, text.data(), text.size());
        used += text.size();
    };
    if (!drive.empty()) {
        append(Part(drive, 0, 1));
        append(":");
    }
    if (!directory.empty()) {
        append(directory);
        if (!EndsWithSeparator(directory)) append("\\");
    }
    append(name);
    if (!extension.empty()) {
        if (extension[0] != '.') append(".");
        append(extension);
    }
    path[used] = '\0';
    return true;
}

const char* OutputName::Write(PathBuffer& path) const {
    char* end = path.data();
    if (!folder.empty()) {
        end = Append(end, folder);
        if (!folder.ends_with('/')) *end++ = '/';
    }
    end = Append(end, stem);
    *Append(end, ".BMP") = '\0';
    return path.data();
}

Naming NameOutput(std::string_view path, std::string_view outputFolder, OutputName& output) {
    output = {outputFolder, {}};
    PathParts parts;
    if (!SplitPath(path, parts)) return Naming::PathTooLong;
    // Drive, directory and name stand in the path as they are rebuilt: a
    // drive as a letter and ':', a directory ending in a separator.
    const std::string_view stem = Part(path, 0, parts.drive.size() + parts.directory.size() + parts.name.size());
    if (outputFolder.empty()) {
        output.stem = stem;
        return Naming::Named;
    }
    // Into the folder goes the stem after its last '/' (on POSIX systems
    // only '/' separates folders), when the whole path fits; a path longer
    // than the system opens is refused when it is opened.
    const std::size_t slash = stem.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? stem : Part(stem, slash + 1);
    const std::size_t separator = outputFolder.ends_with('/') ? 0 : 1;
    if (outputFolder.size() + separator + name.size() + std::string_view(".BMP").size() >= MADE_PATH_SIZE) {
        return Naming::FolderTooLong;
    }
    output.stem = name;
    return Naming::Named;
}

const char* WritePath(std::string_view path, PathBuffer& buffer) {
    *Append(buffer.data(), path) = '\0';
    return buffer.data();
}

Naming NamePaths(std::string_view path, std::string_view outputFolder, PathBuffer& inputPath, PathBuffer& outputPath) {
    OutputName output;
    const Naming naming = NameOutput(path, outputFolder, output);
    inputPath[0] = '\0';
    outputPath[0] = '\0';
    if (naming != Naming::Named) return naming;
    WritePath(path, inputPath);
    output.Write(outputPath);
    return Naming::Named;
}

}  // namespace frame2bmp
