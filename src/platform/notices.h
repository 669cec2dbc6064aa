// The message boxes the program shows its notices and its question in.
//
// On Windows a box is a modal MessageBoxA with an empty title, owned by no
// window. On POSIX systems (--gui) it is drawn by frame2bmp-dialog, started
// from beside the program, and titled "frame2bmp"; without a display it is
// not shown, and the caller says the same on standard error instead.
#pragma once

#include <string_view>

namespace frame2bmp {

enum class BoxAnswer {
    Yes,       // OK, or Yes
    No,        // No, or the box closed another way
    NotShown,  // no box could be shown
    // Only from the POSIX question about one file of several
    // (AskAmongSeveral in notices_posix.h).
    YesToAll,
    NoToAll,
    Stop,
    // Only from the POSIX failure of one file of several
    // (ShowNoticeAmongSeveral in notices_posix.h).
    NoMoreBoxes,
};

// A box with the text and a single OK; returns once it is gone.
BoxAnswer ShowNotice(std::string_view text);

// A box with the text and Yes and No; only an explicit Yes is Yes.
BoxAnswer AskYesNo(std::string_view text);

}  // namespace frame2bmp
