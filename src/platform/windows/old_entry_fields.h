// What OldEntry (new_file.h) keeps of a replaced file in the Windows
// program: the attributes the new file takes. Chosen by the build: POSIX
// systems keep their own.
#pragma once

#include <cstdint>

namespace frame2bmp {

struct OldEntryFields {
    // The FILE_ATTRIBUTE_* bits a new file keeps (hidden, system, ...).
    std::uint32_t attributes = 0;
};

}  // namespace frame2bmp
