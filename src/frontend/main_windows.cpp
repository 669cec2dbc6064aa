// The program's entry on Windows: a GUI-subsystem program, so no console
// window opens; it speaks only through message boxes: a failure's text, then
// the path of a file that cannot be opened or created, and the name of any
// temporary file that could not be removed, which is never left unsaid.
// Files written show nothing: a successful run is silent.

#include <windows.h>

#include <string>
#include <string_view>

#include "convert/convert_pixels.h"
#include "frontend/file_list.h"
#include "frontend/paths.h"
#include "frontend/run.h"
#include "frontend/texts.h"
#include "platform/notices.h"

namespace {

using frame2bmp::BoxAnswer;

// In a run of several files each box begins with a line naming its frame,
// since a box is gone once answered.
std::string Introduced(std::string_view frame, std::string_view text) {
    std::string shown;
    if (!frame.empty()) shown.append(frame).append(":\n");
    shown.append(text);
    return shown;
}

frame2bmp::Answer AskInBox(std::string_view frame) {
    return frame2bmp::AskYesNo(Introduced(frame, frame2bmp::TEXT_REPLACE)) == BoxAnswer::Yes ? frame2bmp::Answer::Yes
                                                                                             : frame2bmp::Answer::No;
}

// Converts the frame at `path`; `introduced` names it in every box when
// not empty.
void Convert(std::string_view path, std::string_view introduced) {
    auto ask = [introduced] { return AskInBox(introduced); };
    frame2bmp::ConvertOptions file;
    file.ask = ask;
    frame2bmp::PathBuffer outputPath;
    // Outside the stack: its pages are mapped once, as the run reads.
    static std::uint8_t frame[frame2bmp::FRAME_READ_SIZE];
    const frame2bmp::PathReport named = frame2bmp::ConvertPath(frame2bmp::NameFile(path, {}), frame, {}, file,
                                                               outputPath);
    const frame2bmp::ConvertReport& report = named.report;
    if (report.outcome != frame2bmp::ConvertOutcome::Failed) return;
    frame2bmp::ShowNotice(Introduced(introduced, frame2bmp::TextOf(report.failure)));
    if (report.failure == frame2bmp::Failure::CantOpen) frame2bmp::ShowNotice(Introduced(introduced, path));
    if (report.failure == frame2bmp::Failure::CantCreate) {
        frame2bmp::ShowNotice(Introduced(introduced, named.output));
    }
    if (report.leftover[0] != '\0') frame2bmp::ShowNotice(Introduced(introduced, report.leftover.data()));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // FRAME2BMP_KERNEL chooses a kernel as on other systems. An unknown
    // name, or a kernel this processor cannot run, is ignored: the program
    // has no line to refuse it on, and a box about it would stand before
    // every conversion.
    char kernel[16];
    const DWORD length = GetEnvironmentVariableA("FRAME2BMP_KERNEL", kernel, sizeof kernel);
    if (length > 0 && length < sizeof kernel) {
        static_cast<void>(frame2bmp::ChoosePixelKernel(std::string_view(kernel, length)));
    }
    // The C runtime's own splitting of the command line is not used: the
    // argument text is the raw line after the program's name, one path,
    // unless it begins with the marker of the installer's shortcuts.
    const std::string_view argumentText = frame2bmp::SkipProgramName(GetCommandLineA());
    std::string_view paths;
    if (!frame2bmp::TakeFileListMarker(argumentText, paths)) {
        Convert(frame2bmp::PathOfArgumentText(argumentText), {});
        return 0;
    }
    // The installer's shortcuts put the marker before the files they pass:
    // each is converted in turn, and each one's boxes begin with its path.
    // With none, it is the empty argument text, refused as such.
    std::string path;
    if (!frame2bmp::NextArgument(paths, path)) {
        Convert({}, {});
        return 0;
    }
    do {
        Convert(path, path);
    } while (frame2bmp::NextArgument(paths, path));
    // The boxes have told the user what happened; whoever started a GUI
    // program does not look at its exit status.
    return 0;
}
