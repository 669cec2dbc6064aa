// A run's notices as message boxes, one after the other: the
// failure's text, then for a file that cannot be opened or created a box
// with its path. Files written, kept or skipped show nothing: a successful
// run is silent. Built on ShowNotice and AskYesNo, which the platform shows.

#include "platform/notices.h"

namespace frame2bmp {

void Report(Notice notice, std::string_view path, Reason) {
    if (!IsFailure(notice)) return;
    ShowNotice(TextOf(notice));
    if (NamesThePathInASecondBox(notice)) ShowNotice(path);
}

bool AskToReplace(std::string_view) {
    return AskYesNo(TEXT_REPLACE);
}

}  // namespace frame2bmp
