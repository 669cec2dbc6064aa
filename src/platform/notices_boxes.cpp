// A run's notices as message boxes, one after the other (ShowFailureBoxes).
// Files written, kept or skipped show nothing: a successful run is silent.
// Built on ShowNotice and AskYesNo, which the platform shows.

#include "platform/notices.h"

namespace frame2bmp {

void Report(Notice notice, std::string_view path, Reason reason) {
    if (!IsFailure(notice)) return;
    ShowFailureBoxes(notice, path, reason, [](std::string_view text) {
        ShowNotice(text);
        return true;
    });
}

bool AskToReplace(std::string_view) {
    return AskYesNo(TEXT_REPLACE);
}

}  // namespace frame2bmp
