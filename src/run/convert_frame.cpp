#include "run/convert_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "convert/convert_pixels.h"
#include "convert/frame_format.h"
#include "platform/memory.h"
#include "platform/notices.h"

namespace frame2bmp {
namespace {

bool Fits(const char* path) {
    return std::strlen(path) <= MAX_PATH_LENGTH;
}

ConvertOutcome Fail(Notice notice, const char* path, Reason reason) {
    Report(notice, path, reason);
    return ConvertOutcome::Failed;
}

// Whether the input, whose first 76080 bytes are in `frame`, is one of this
// program's bitmaps: 76086 bytes that begin with its header. Only then is
// anything past the frame read, up to the end of the file.
bool IsOwnBitmap(FileHandle input, const InputFrame& frame) {
    if (!std::equal(BitmapHeaderTemplate.begin(), BitmapHeaderTemplate.end(), frame.bytes.begin())) {
        return false;
    }
    std::uint8_t rest[BITMAP_FILE_SIZE - sizeof frame.bytes + 1];
    return ReadBlock(input, std::span(rest, sizeof rest - 1)) &&
           !ReadBlock(input, std::span(rest + sizeof rest - 1, 1));
}

}  // namespace

ConvertOutcome ConvertFrame(const char* inputPath, const char* outputPath,
                            const ConvertOptions& options) {
    InputFrame frame;

    // The frame's folder is opened once, from the path as given; the frame
    // is read from it, and the bitmap lands in it (or in the output's own
    // folder, opened once too), whatever is swapped on the way meanwhile.
    // A frame read from an open file (standard input) has no folder.
    const bool fromPath = options.input == NO_FILE;
    std::optional<Folder> frameFolder;
    InputFile input;
    input.handle = options.input;
    if (fromPath) {
        if (!Fits(inputPath)) return Fail(Notice::CantOpen, inputPath, {ENAMETOOLONG});
        frameFolder.emplace(inputPath);
        if (!frameFolder->IsOpen()) return Fail(Notice::CantOpen, inputPath, {errno});
        input = OpenForReading(*frameFolder, frameFolder->Name());
        if (input.handle == NO_FILE) return Fail(Notice::CantOpen, inputPath, {errno});
    }
    // The header and the planes, in one block: only the first 76080 bytes
    // are read; anything after them is ignored.
    MapAhead(frame.bytes);
    errno = 0;  // stays 0 when the file ends early
    const bool read = ReadBlock(input.handle, frame.bytes);
    const bool skipped = read && options.skipOwnBitmaps && IsOwnBitmap(input.handle, frame);
    // The input is named in the notice while it is open, so that a short
    // frame can be told by its size.
    if (!read) Report(Notice::ReadError, inputPath, {errno, input.handle});
    if (skipped) Report(Notice::Skipped, inputPath);
    if (fromPath) CloseFile(input.handle);
    if (!read) return ConvertOutcome::Failed;
    if (skipped) return ConvertOutcome::Skipped;

    if (options.writeBitmap != nullptr) {
        ConvertPixelsInPlace(frame.planes());
        errno = 0;
        if (!options.writeBitmap({BitmapHeaderTemplate, frame.planes()})) {
            return Fail(Notice::WriteError, outputPath, {errno});
        }
        return ConvertOutcome::Converted;
    }
    if (!Fits(outputPath)) return Fail(Notice::CantCreate, outputPath, {ENAMETOOLONG});

    const std::size_t outputNameStart = Folder::NameStart(outputPath);
    std::optional<Folder> ownFolder;
    if (!frameFolder || std::string_view(outputPath, outputNameStart) != frameFolder->Path()) {
        ownFolder.emplace(outputPath);
        if (!ownFolder->IsOpen()) return Fail(Notice::CantCreate, outputPath, {errno});
    }
    const Folder& outputFolder = ownFolder ? *ownFolder : *frameFolder;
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
        if (existing.kind == EntryKind::Directory) return Fail(Notice::CantCreate, outputPath, {EISDIR});
        if (existing.kind == EntryKind::Other) {
            if (options.replace == ReplacePolicy::Keep) return ConvertOutcome::Kept;
            if (options.replace == ReplacePolicy::Ask && !options.mayAsk) return ConvertOutcome::Deferred;
            if (options.replace == ReplacePolicy::Ask && !AskToReplace(outputPath)) {
                return ConvertOutcome::Declined;
            }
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
                return Fail(Notice::CantCreate, outputPath,
                            {result.error, NO_FILE, result.leftover.data()});
            case WriteOutcome::WriteFailed:
                return Fail(Notice::WriteError, outputPath,
                            {result.error, NO_FILE, result.leftover.data()});
            case WriteOutcome::Taken:
                // Something appeared at the name after it was looked at:
                // look again, and ask.
                taken = true;
                break;
        }
    }
}

}  // namespace frame2bmp
