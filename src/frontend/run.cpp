/*
 * Takes an argument's text to a path, names a frame's bitmap once from that path, and runs one
 * conversion from those names. NameFile comes first: OutputText and ConvertPath both switch on the
 * naming it chose, so a path too long to name is reported without any file being opened.
 */
#include "frontend/run.h"

namespace frame2bmp {

std::string_view PathOfArgumentText(std::string_view argumentText) {
    return PathFromArgumentText(TrimArgumentText(argumentText));
}

FileNames NameFile(std::string_view path, std::string_view outputFolder) {
    FileNames names;
    names.frame = path;
    // NameOutput fills output and returns the naming; the result keeps views into path and
    // outputFolder.
    names.naming = NameOutput(path, outputFolder, names.output);
    return names;
}

std::string_view OutputText(const FileNames& names, PathBuffer& buffer) {
    switch (names.naming) {
        case Naming::Named:
            return names.output.Write(buffer);
        case Naming::FolderTooLong:
            return names.output.folder;
        case Naming::PathTooLong:
            break;
    }
    return {};
}

PathReport ConvertPath(const FileNames& names, FrameMemory frame, const PathOptions& options,
                       const ConvertOptions& file, PathBuffer& outputPath) {
    PathReport named;
    // Taken first, so even a refused path's report names its output; for Named it leaves the path
    // in outputPath, which the conversion below opens.
    named.output = OutputText(names, outputPath);
    switch (names.naming) {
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
            return named;
    }
    PathBuffer inputPath;
    named.report = ConvertFrame(Source::File(WritePath(names.frame, inputPath)), Destination::File(outputPath.data()),
                                frame, options.policy, file);
    return named;
}

}  // namespace frame2bmp
