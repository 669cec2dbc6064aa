#include "frontend/run.h"

#include <cerrno>

#include "frontend/paths.h"
#include "platform/notices.h"

namespace frame2bmp {

std::string_view PathOfArgumentText(std::string_view argumentText) {
    return PathFromArgumentText(TrimArgumentText(argumentText));
}

ConvertOutcome ConvertPath(std::string_view path, const PathOptions& options) {
    PathBuffer inputPath;
    PathBuffer outputPath;
    switch (NamePaths(path, options.outputFolder, inputPath, outputPath)) {
        case Naming::Named:
            break;
        case Naming::PathTooLong:
            // A component too long to keep whole: no file of that name can
            // be opened without naming another.
            Report(Notice::CantOpen, path, {ENAMETOOLONG});
            return ConvertOutcome::Failed;
        case Naming::FolderTooLong:
            Report(Notice::CantCreate, options.outputFolder, {ENAMETOOLONG});
            return ConvertOutcome::Failed;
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
