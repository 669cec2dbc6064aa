// What protects a file in the Windows program beside its attributes: its
// security descriptor (owner, group and access list), read from the replaced
// file itself (OldEntry) and given to the file that replaces it, as
// ReplaceFile keeps it.
#pragma once

#include <windows.h>

#include "platform/new_file.h"

namespace frame2bmp {

// Reads the security descriptor of the file behind `file` (opened with
// READ_CONTROL) into `old.security`: its owner, group and access list, not
// its audit list (the system's to keep, and readable only with a
// privilege). Nothing where the file system keeps none (FAT).
SystemError ReadProtections(HANDLE file, OldEntry& old);

// Gives the new file `file` (opened with WRITE_DAC and WRITE_OWNER) the old
// file's access list, with its marks that say whether it inherits from the
// folder, and its owner and group as far as this user may give them (an
// owner other than oneself needs a privilege): what could not be given shows
// in what the file then has, as on POSIX systems. An error when the access
// list could not be given: the new file would let in someone the old one
// kept out.
SystemError TakeProtections(HANDLE file, const OldEntry& old);

}  // namespace frame2bmp
