#include "platform/notices.h"

namespace frame2bmp {
namespace {

// The input the coming boxes belong to, in a run of several files.
std::string_view currentInput;
bool introducing = false;

}  // namespace

void IntroduceNoticesWith(std::string_view inputPath) {
    currentInput = inputPath;
    introducing = true;
}

std::string BoxText(std::string_view text) {
    std::string shown;
    if (introducing) shown.append(currentInput).append(":\n");
    shown.append(text);
    return shown;
}

bool ShowFailureBoxes(Notice notice, std::string_view path, const Reason& reason,
                      bool (*show)(std::string_view text)) {
    if (!show(TextOf(notice))) return false;
    if ((notice == Notice::CantOpen || notice == Notice::CantCreate) && !show(path)) return false;
    return reason.leftover.empty() || show(reason.leftover);
}

}  // namespace frame2bmp
