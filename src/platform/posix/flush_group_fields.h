// What a FlushGroup (flush_group.h) keeps on a POSIX system: its parked
// files, and their folder as a descriptor of the group's own with the path
// and descriptor it was parked through. Chosen by the build: the Windows
// program parks nothing.
#pragma once

#include "parked_file.h"
#include "platform/files.h"
#include "platform/owned_array.h"

namespace frame2bmp {

struct FlushGroupFields {
    OwnedArray<ParkedFile> parked;
    FileHandle folder = NO_FILE;
    FileHandle parkedThrough = NO_FILE;
    char folderPath[512] = "";
};

}  // namespace frame2bmp
