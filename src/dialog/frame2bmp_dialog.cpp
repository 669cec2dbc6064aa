// frame2bmp-dialog notice TEXT
// frame2bmp-dialog notices TEXT
// frame2bmp-dialog question TEXT
// frame2bmp-dialog questions TEXT
//
// Shows one modal message box for frame2bmp on a Linux desktop, drawn by
// SDL2: the text under the title "frame2bmp", so that a box found in a
// window list or a task bar says whose it is; no icon, owned by no window.
// A notice has OK, which Enter and Escape both press; "notices" is a
// failure of one file of several, which also has No more boxes, so that a
// run over many broken files need not be clicked through box by box (the
// run then writes its later failures as lines, and says at its end in one
// box how many failed). A question has Yes
// and No, and No is its default: Enter and Escape both press No, so that a
// key pressed by habit never replaces a file; only Yes, clicked on purpose,
// does. "questions" is the question about one file of several: Yes, No,
// Yes to all, No to all and Stop, No still the default.
//
// The text is broken into lines that fit the screen (dialog/box_text.h):
// SDL's box is as wide as its longest line. Each character is measured in
// the font SDL's box draws with, so that a line fills the screen's width
// rather than the width the widest character would take.
//
// Exit status: 0 for OK or Yes, 1 for No or a box closed any other way,
// 2 when no box could be shown (no display, an SDL error, bad arguments),
// 3 for Yes to all, 4 for No to all, 5 for Stop, 6 for No more boxes. frame2bmp starts this
// program only when a box must be shown, so that SDL's start-up cost is
// never paid by a run that shows nothing.

#include <SDL.h>

#if defined(FRAME2BMP_DIALOG_X11)
#include <X11/Xlib.h>
#endif

#include <clocale>
#include <cstring>
#include <string>

#include "dialog/box_text.h"

#if defined(__SANITIZE_ADDRESS__)
// SDL's video start-up connects to D-Bus, whose library keeps a buffer for
// the life of the process: the system's leak, not this program's, and
// LeakSanitizer would end every box with a failure for it.
// Quietly: frame2bmp shows what the helper says on standard error.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace {

constexpr int ANSWER_YES = 0;
constexpr int ANSWER_NO = 1;
constexpr int NOT_SHOWN = 2;
constexpr int ANSWER_YES_TO_ALL = 3;
constexpr int ANSWER_NO_TO_ALL = 4;
constexpr int ANSWER_STOP = 5;
constexpr int ANSWER_NO_MORE_BOXES = 6;

// The lines a path may take before its middle is elided: with the name's
// own lines and the reason, a box stays well within a 768-pixel screen.
constexpr std::size_t PATH_LINES = 3;

// The width of the screen the box is centred on: SDL centres it on the
// first display once video is started, else on the whole X screen, which
// may span several. Without it, a 1024-pixel screen is assumed. Only X11
// is started, the driver SDL draws its own box with: trying every driver
// would have a missing Wayland complain on frame2bmp's standard error.
int ScreenWidth() {
    constexpr int ASSUMED = 1024;
    if (SDL_VideoInit("x11") != 0) return ASSUMED;
    SDL_Rect bounds{};
    return SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 ? bounds.w : ASSUMED;
}

// The font SDL's X11 box draws its text with, as an X font set in the
// locale's encoding, so that its widths are the box's own. Without a
// display or the font, nothing is measured.
class BoxFont {
public:
    BoxFont() {
#if defined(FRAME2BMP_DIALOG_X11)
        // SDL's box sets the locale from the environment to draw its text.
        std::setlocale(LC_ALL, "");
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        char** missing = nullptr;
        int missingCount = 0;
        char* drawnForMissing = nullptr;
        set_ = XCreateFontSet(display_, "-*-*-medium-r-normal--*-120-*-*-*-*-*-*", &missing, &missingCount,
                              &drawnForMissing);
        if (missing != nullptr) XFreeStringList(missing);
#endif
    }
    ~BoxFont() {
#if defined(FRAME2BMP_DIALOG_X11)
        if (set_ != nullptr) XFreeFontSet(display_, set_);
        if (display_ != nullptr) XCloseDisplay(display_);
#endif
    }
    BoxFont(const BoxFont&) = delete;
    BoxFont& operator=(const BoxFont&) = delete;

#if defined(FRAME2BMP_DIALOG_X11)
    bool Measured() const {
        return set_ != nullptr;
    }
    // A character's width in pixels; X's core fonts have no kerning, so a
    // line is as wide as its characters together. One the set cannot
    // measure (a stray byte) is taken to be as wide as the widest.
    int Width(std::string_view character) const {
        const int width = Xutf8TextEscapement(set_, character.data(), static_cast<int>(character.size()));
        return width > 0 ? width : frame2bmp::WIDEST_CHARACTER;
    }

private:
    Display* display_ = nullptr;
    XFontSet set_ = nullptr;
#else
    bool Measured() const {
        return false;
    }
    int Width(std::string_view) const {
        return 0;
    }
#endif
};

// The text broken into lines that fit a screen `width` pixels wide.
std::string Fitted(const char* text, int width) {
    const BoxFont font;
    if (!font.Measured()) return frame2bmp::FitText(text, frame2bmp::ColumnsFor(width), PATH_LINES);
    return frame2bmp::FitText(
        text, [&font](std::string_view character) { return font.Width(character); },
        static_cast<long>(frame2bmp::RoomFor(width)), PATH_LINES);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return NOT_SHOWN;
    const bool notices = std::strcmp(argv[1], "notices") == 0;
    const bool notice = notices || std::strcmp(argv[1], "notice") == 0;
    const bool several = std::strcmp(argv[1], "questions") == 0;
    if (!notice && !several && std::strcmp(argv[1], "question") != 0) return NOT_SHOWN;

    constexpr Uint32 KEYS = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    const SDL_MessageBoxButtonData ok[] = {{KEYS, ANSWER_YES, "OK"}, {0, ANSWER_NO_MORE_BOXES, "No more boxes"}};
    const SDL_MessageBoxButtonData yesNo[] = {{0, ANSWER_YES, "Yes"}, {KEYS, ANSWER_NO, "No"}};
    const SDL_MessageBoxButtonData forSeveral[] = {
        {0, ANSWER_YES, "Yes"},
        {KEYS, ANSWER_NO, "No"},
        {0, ANSWER_YES_TO_ALL, "Yes to all"},
        {0, ANSWER_NO_TO_ALL, "No to all"},
        {0, ANSWER_STOP, "Stop"},
    };

    const std::string text = Fitted(argv[2], ScreenWidth());
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;  // and no icon flag: no icon
    box.window = nullptr;                              // owned by no window
    box.title = "frame2bmp";
    box.message = text.c_str();
    if (notice) {
        box.numbuttons = notices ? 2 : 1;
        box.buttons = ok;
    } else if (several) {
        box.numbuttons = sizeof forSeveral / sizeof forSeveral[0];
        box.buttons = forSeveral;
    } else {
        box.numbuttons = 2;
        box.buttons = yesNo;
    }

    int pressed = -1;  // stays -1 when the box is closed without a button
    const int shown = SDL_ShowMessageBox(&box, &pressed);
    SDL_Quit();
    if (shown != 0) return NOT_SHOWN;
    if (notice) return pressed == ANSWER_NO_MORE_BOXES ? ANSWER_NO_MORE_BOXES : ANSWER_YES;
    switch (pressed) {
        case ANSWER_YES:
        case ANSWER_YES_TO_ALL:
        case ANSWER_NO_TO_ALL:
        case ANSWER_STOP:
            return pressed;
        default:
            return ANSWER_NO;
    }
}
