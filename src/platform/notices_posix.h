// What only the POSIX program's notices have: message boxes on request.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/notices.h"

namespace frame2bmp {

// A line of the program's own, about no file: "frame2bmp: " and the
// parts, written at once (a usage error, with the usage after it).
void WriteProgramLine(std::initializer_list<std::string_view> parts);

// From now on failures and the question are message boxes (--gui), shown
// through frame2bmp-dialog; a box that cannot be shown falls back to its
// line on standard error.
void UseMessageBoxes();

// The lines of one file's notices, kept to be written later: the worker
// threads of a batch collect them, so that what the user sees comes in
// argument order whatever finishes first.
struct CollectedNotices {
    std::string lines;
};

// From now on this thread's notice lines go to `collected` instead of
// standard error; nullptr: straight to standard error again.
void CollectNotices(CollectedNotices* collected);

// Writes collected lines to standard error, each with one write, as they
// would have gone at once, and empties them.
void WriteCollected(CollectedNotices& collected);

}  // namespace frame2bmp
