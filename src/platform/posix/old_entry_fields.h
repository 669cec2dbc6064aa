// What OldEntry (new_file.h) keeps of a replaced entry on a POSIX system,
// in the system's own types: its owner, group and mode, which the new file
// takes (protections_posix.h). Chosen by the build: the Windows program
// keeps its own.
#pragma once

#include <sys/types.h>

namespace frame2bmp {

struct OldEntryFields {
    uid_t owner = 0;  // st_uid
    gid_t group = 0;  // st_gid
    mode_t mode = 0;  // st_mode: the entry's type and permission bits
};

}  // namespace frame2bmp
