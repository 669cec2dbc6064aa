// A run's notices as message boxes, one after the other: the
// failure's text, then for a file that cannot be opened or created a box
// with its path, and a box with the name of any temporary file that could
// not be removed. Files written, kept or skipped show nothing: a successful
// run is silent. Built on ShowNotice and AskYesNo, which the platform shows.

#include "platform/notices.h"

namespace frame2bmp {

void Report(Notice notice, std::string_view path, Reason reason) {
    if (!IsFailure(notice)) return;
    ShowNotice(TextOf(notice));
    if (NamesThePathInASecondBox(notice)) ShowNotice(path);
    // A temporary file that could not be removed is never left unsaid.
    if (!reason.leftover.empty()) ShowNotice(reason.leftover);
}

bool AskToReplace(std::string_view) {
    return AskYesNo(TEXT_REPLACE);
}

}  // namespace frame2bmp
