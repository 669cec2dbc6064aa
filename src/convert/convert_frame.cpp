#include "convert/convert_frame.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "convert/convert_pixels.h"
#include "convert/frame_format.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/notices.h"

namespace frame2bmp {
namespace {

bool Fits(const char* path) {
    return std::strlen(path) <= MAX_PATH_LENGTH;
}

ConvertOutcome CantCreate(const char* outputPath) {
    ShowNotice(TEXT_CANT_CREATE);
    ShowNotice(outputPath);
    return ConvertOutcome::Failed;
}

}  // namespace

ConvertOutcome ConvertFrame(const char* inputPath, const char* outputPath) {
    InputFrame frame;

    // The frame's folder is opened once, from the path as given; the frame
    // is read from it, and the bitmap lands in it (or in the output's own
    // folder, opened once too), whatever is swapped on the way meanwhile.
    Folder frameFolder(inputPath);
    InputFile input;
    if (Fits(inputPath) && frameFolder.IsOpen()) input = OpenForReading(frameFolder, frameFolder.Name());
    if (input.handle == NO_FILE) {
        ShowNotice(TEXT_CANT_OPEN);
        ShowNotice(inputPath);
        return ConvertOutcome::Failed;
    }
    // The header and the planes, in one block: only the first 76080 bytes
    // are read; anything after them is ignored.
    MapAhead(frame.bytes);
    const bool read = ReadBlock(input.handle, frame.bytes);
    CloseFile(input.handle);
    if (!read) {
        ShowNotice(TEXT_READ_ERROR);
        return ConvertOutcome::Failed;
    }
    if (!Fits(outputPath)) return CantCreate(outputPath);

    const std::size_t outputNameStart = Folder::NameStart(outputPath);
    std::optional<Folder> ownFolder;
    if (std::string_view(outputPath, outputNameStart) != frameFolder.Path()) {
        ownFolder.emplace(outputPath);
        if (!ownFolder->IsOpen()) return CantCreate(outputPath);
    }
    const Folder& outputFolder = ownFolder ? *ownFolder : frameFolder;
    const char* outputName = outputPath + outputNameStart;

    // Anything at the output's name is asked about, whatever it is and
    // whether or not it can be read; only a directory cannot be replaced.
    // The input is closed by now, so an output that names the input itself
    // is asked about too, and replaced by its bitmap after a Yes.
    bool converted = false;
    bool taken = false;
    for (;;) {
        Entry existing = LookAt(outputFolder, outputName);
        // Once the name was found taken, it is asked about even if it cannot
        // be seen now, and then replaced: a name that comes and goes cannot
        // keep the run going round.
        if (taken && existing.kind == EntryKind::None) existing.kind = EntryKind::Other;
        if (existing.kind == EntryKind::Directory) return CantCreate(outputPath);
        if (existing.kind == EntryKind::Other && !AskYesNo(TEXT_REPLACE)) {
            return ConvertOutcome::Declined;
        }
        if (!converted) {
            // The pixels take the planes' place: one frame buffer, not two.
            ConvertPixelsInPlace(frame.planes());
            converted = true;
        }

        const Blocks bitmap = {BitmapHeaderTemplate, frame.planes()};
        const WriteResult result =
            existing.kind == EntryKind::None
                ? CreateWholeFile(outputFolder, outputName, bitmap, input.permissions)
                : ReplaceWholeFile(outputFolder, outputName, bitmap,
                                   {.askedAbout = existing.identity,
                                    .frame = input.identity,
                                    .permissions = input.permissions});
        switch (result.outcome) {
            case WriteOutcome::Written:
                return ConvertOutcome::Converted;
            case WriteOutcome::CantCreate:
                return CantCreate(outputPath);
            case WriteOutcome::WriteFailed:
                ShowNotice(TEXT_WRITE_ERROR);
                return ConvertOutcome::Failed;
            case WriteOutcome::Taken:
                // Something appeared at the name after it was looked at:
                // look again, and ask.
                taken = true;
                break;
        }
    }
}

}  // namespace frame2bmp
