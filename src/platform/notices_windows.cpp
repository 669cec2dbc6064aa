// Notices as Windows message boxes: modal, owned by no window, with an empty
// title and no icon.

#include "platform/notices.h"

#include <windows.h>

#include <string>

namespace frame2bmp {
namespace {

// The input the coming boxes belong to, in a run of several files: a box is
// gone once answered, so each one begins with the input's path.
std::string_view currentInput;
bool introducing = false;

std::string BoxText(std::string_view text) {
    std::string shown;
    if (introducing) shown.append(currentInput).append(":\n");
    shown.append(text);
    return shown;
}

}  // namespace

void ShowNotice(std::string_view text) {
    MessageBoxA(nullptr, BoxText(text).c_str(), "", MB_OK);
}

bool AskYesNo(std::string_view text) {
    return MessageBoxA(nullptr, BoxText(text).c_str(), "", MB_YESNO) == IDYES;
}

void IntroduceNoticesWith(std::string_view inputPath) {
    currentInput = inputPath;
    introducing = true;
}

}  // namespace frame2bmp
