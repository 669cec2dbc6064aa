// What OldEntry (new_file.h) keeps of a replaced file in the Windows
// program: the attributes and the security descriptor the new file takes
// (protections_windows.h). Chosen by the build: POSIX systems keep their
// own.
#pragma once

#include <cstdint>

#include "platform/owned_array.h"

namespace frame2bmp {

struct OldEntryFields {
    // The FILE_ATTRIBUTE_* bits a new file keeps (hidden, system, ...).
    std::uint32_t attributes = 0;
    // The file's security descriptor, self-relative, as the system gave it
    // for the file itself: its owner, its group, and its access list with
    // the marks that say whether the list inherits from the folder. Empty
    // where there is none to keep.
    OwnedArray<std::uint8_t> security;
};

}  // namespace frame2bmp
