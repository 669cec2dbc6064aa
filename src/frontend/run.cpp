#include "frontend/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frontend/paths.h"
#include "platform/notices.h"

namespace frame2bmp {
namespace {

// `folder`, a '/' unless it ends with one, and the last name of `output`
// (after its last '/': on POSIX systems only '/' separates folders). False
// when that does not fit; a path longer than the system opens is refused
// when it is opened.
bool IntoFolder(std::string_view folder, const PathBuffer& output, PathBuffer& path) {
    const char* last = std::strrchr(output.data(), '/');
    const std::string_view name = last == nullptr ? output.data() : last + 1;
    const std::string_view separator = folder.ends_with('/') ? "" : "/";
    if (folder.size() + separator.size() + name.size() >= path.size()) return false;
    char* end = std::copy(folder.begin(), folder.end(), path.data());
    end = std::copy(separator.begin(), separator.end(), end);
    *std::copy(name.begin(), name.end(), end) = '\0';
    return true;
}

}  // namespace

std::string_view PathOfArgumentText(std::string_view argumentText) {
    return PathFromArgumentText(TrimArgumentText(argumentText));
}

ConvertOutcome ConvertPath(std::string_view path, const PathOptions& options) {
    PathParts parts;
    PathBuffer inputPath;
    PathBuffer outputPath;
    if (!SplitPath(path, parts) ||
        !MakePath(parts.drive, parts.directory, parts.name, parts.extension, inputPath) ||
        !MakePath(parts.drive, parts.directory, parts.name, ".BMP", outputPath)) {
        // A component too long to keep whole: no file of that name can be
        // opened without naming another.
        Report(Notice::CantOpen, path, {ENAMETOOLONG});
        return ConvertOutcome::Failed;
    }
    if (!options.outputFolder.empty()) {
        PathBuffer inFolder;
        if (!IntoFolder(options.outputFolder, outputPath, inFolder)) {
            Report(Notice::CantCreate, options.outputFolder, {ENAMETOOLONG});
            return ConvertOutcome::Failed;
        }
        outputPath = inFolder;
    }
    const ConvertOutcome outcome = ConvertFrame(inputPath.data(), outputPath.data(), options.convert);
    ReportOutcome(outcome, outputPath.data(), options.verbose);
    return outcome;
}

void ReportOutcome(ConvertOutcome outcome, std::string_view outputPath, bool verbose) {
    if (!verbose) return;
    if (outcome == ConvertOutcome::Converted) Report(Notice::Written, outputPath);
    if (outcome == ConvertOutcome::Kept) Report(Notice::Kept, outputPath);
}

}  // namespace frame2bmp
