// The program's entry on Windows: a GUI-subsystem program, so no console
// window opens; it speaks only through message boxes.

#include <windows.h>

#include "frontend/paths.h"
#include "frontend/run.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The C runtime's own splitting of the command line is not used: the
    // argument text is the raw line after the program's name, one path.
    frame2bmp::ConvertPath(frame2bmp::PathOfArgumentText(frame2bmp::SkipProgramName(GetCommandLineA())));
    // The boxes have told the user what happened; whoever started a GUI
    // program does not look at its exit status.
    return 0;
}
