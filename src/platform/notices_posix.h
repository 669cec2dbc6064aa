// What only the POSIX program's notices have: message boxes on request.
#pragma once

#include "platform/notices.h"

namespace frame2bmp {

// From now on failures and the question are message boxes (--gui), shown
// through frame2bmp-dialog; a box that cannot be shown falls back to its
// line on standard error.
void UseMessageBoxes();

}  // namespace frame2bmp
