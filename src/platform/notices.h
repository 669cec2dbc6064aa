// How the program speaks to its user. Each call blocks until the user has
// dealt with it, as a modal message box would.
#pragma once

#include <string_view>

namespace frame2bmp {

// Shows `text` with a single OK; returns once it has been acknowledged.
void ShowNotice(std::string_view text);

// Asks `text` as a Yes/No question; true only for an explicit Yes.
bool AskYesNo(std::string_view text);

// In a run that converts several files: the notices and the question that
// follow belong to the input at `inputPath`, until the next call. On a
// terminal the first of them is introduced by a line "inputPath:"; in a
// message box, which is gone once answered, each one begins with that line.
// `inputPath` must stay valid until the next call. (The Windows program
// calls it only for the files a shortcut passes after its marker; one path
// on its own gives boxes without the line.)
void IntroduceNoticesWith(std::string_view inputPath);

}  // namespace frame2bmp
