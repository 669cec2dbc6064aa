// The program's entry on Windows: a GUI-subsystem program, so no console
// window opens; it speaks only through message boxes.

#include <windows.h>

#include <string>
#include <string_view>

#include "frontend/file_list.h"
#include "frontend/paths.h"
#include "frontend/run.h"
#include "platform/notices.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The C runtime's own splitting of the command line is not used: the
    // argument text is the raw line after the program's name, one path,
    // unless it begins with the marker of the installer's shortcuts.
    const std::string_view argumentText = frame2bmp::SkipProgramName(GetCommandLineA());
    std::string_view paths;
    if (!frame2bmp::TakeFileListMarker(argumentText, paths)) {
        frame2bmp::ConvertPath(frame2bmp::PathOfArgumentText(argumentText));
        return 0;
    }
    // The installer's shortcuts put the marker before the files they pass:
    // each is converted in turn, and each one's boxes begin with its path.
    // With none, it is the empty argument text, refused as such.
    std::string path;
    if (!frame2bmp::NextArgument(paths, path)) {
        frame2bmp::ConvertPath({});
        return 0;
    }
    do {
        frame2bmp::IntroduceNoticesWith(path);
        frame2bmp::ConvertPath(path);
    } while (frame2bmp::NextArgument(paths, path));
    // The boxes have told the user what happened; whoever started a GUI
    // program does not look at its exit status.
    return 0;
}
