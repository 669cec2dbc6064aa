#include "frontend/run.h"

#include "frontend/paths.h"
#include "platform/notices.h"

namespace frame2bmp {

std::string_view PathOfArgumentText(std::string_view argumentText) {
    return PathFromArgumentText(TrimArgumentText(argumentText));
}

ConvertOutcome ConvertPath(std::string_view path) {
    PathParts parts;
    PathBuffer inputPath;
    PathBuffer outputPath;
    if (!SplitPath(path, parts) ||
        !MakePath(parts.drive, parts.directory, parts.name, parts.extension, inputPath) ||
        !MakePath(parts.drive, parts.directory, parts.name, ".BMP", outputPath)) {
        // A component too long to keep whole: no file of that name can be
        // opened without naming another.
        ShowNotice(TEXT_CANT_OPEN);
        ShowNotice(path);
        return ConvertOutcome::Failed;
    }
    return ConvertFrame(inputPath.data(), outputPath.data());
}

}  // namespace frame2bmp
