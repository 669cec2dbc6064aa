// Message boxes on Windows: modal, owned by no window, with an empty title
// and no icon.

#include "platform/notices.h"

#include <windows.h>

#include <string>

namespace frame2bmp {

BoxAnswer ShowNotice(std::string_view text) {
    MessageBoxA(nullptr, std::string(text).c_str(), "", MB_OK);
    return BoxAnswer::Yes;
}

BoxAnswer AskYesNo(std::string_view text) {
    return MessageBoxA(nullptr, std::string(text).c_str(), "", MB_YESNO) == IDYES ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace frame2bmp
