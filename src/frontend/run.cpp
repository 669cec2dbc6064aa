#include "frontend/run.h"

namespace frame2bmp {

std::string_view PathOfArgumentText(std::string_view argumentText) {
    return PathFromArgumentText(TrimArgumentText(argumentText));
}

PathReport ConvertPath(std::string_view path, FrameMemory frame, const PathOptions& options, PathBuffer& outputPath) {
    PathBuffer inputPath;
    PathReport named;
    switch (NamePaths(path, options.outputFolder, inputPath, outputPath)) {
        case Naming::Named:
            break;
        case Naming::PathTooLong:
            // A component too long to keep whole: no file of that name can
            // be opened without naming another.
            named.report.failure = Failure::CantOpen;
            named.report.error = NAME_TOO_LONG;
            return named;
        case Naming::FolderTooLong:
            named.report.failure = Failure::CantCreate;
            named.report.error = NAME_TOO_LONG;
            named.output = options.outputFolder;
            return named;
    }
    named.report = ConvertFrame(Source::File(inputPath.data()), Destination::File(outputPath.data()), frame,
                                options.convert);
    named.output = outputPath.data();
    return named;
}

}  // namespace frame2bmp
