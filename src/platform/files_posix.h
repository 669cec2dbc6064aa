// What the POSIX file layer's parts share: a file's identity, the folder's
// descriptor, and removing a name only while it leads to a known file.
#pragma once

#include <sys/stat.h>

#include "platform/files.h"

namespace frame2bmp {

inline FileIdentity IdentityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Of an open descriptor; unknown when fstat fails.
FileIdentity IdentityOf(int fd);

inline int DescriptorOf(const Folder& folder) {
    return static_cast<int>(folder.Handle());
}

// The identity of the folder at `path` (links on the way followed, as
// opening it follows them); unknown when it cannot be looked at.
FileIdentity IdentityOfFolder(const char* path);

// A file as a later look at a name must find it again: its identity, and
// on a file system in user space, which may number each spelling of one
// name apart (FAT through FUSE: a.BMP and A.BMP are one file of two
// numbers), its length and its times, which are the same for both.
struct FileSeen {
    FileIdentity identity;  // unknown: nothing stood there
    bool userSpace = false;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;
};

// What stands at `name` in `folder`, a link not followed.
FileSeen SeeAt(const Folder& folder, const char* name);

// Whether two looks found one file.
bool SameFile(const FileSeen& a, const FileSeen& b);

// Whether the folder refuses to let names be removed or replaced (the
// append-only and immutable attributes).
bool RefusesRenames(int folder);

// Removes `name` only when it still leads to the file that was written,
// not to whatever someone has put there since; whether it was removed.
// errno is kept.
bool RemoveIfStill(int folder, const char* name, const FileIdentity& written);

// Gives the complete file named `temporary` in `folder` the name `name`:
// over whatever stands there (`replace`), or only where nothing does
// (EEXIST otherwise). The temporary name is gone once the file is named.
// 0, or the error.
int NameComplete(int folder, const char* temporary, const char* name, bool replace);

// Flushes the names just given in `folder`, `named` among them, to disk;
// `file`, when open, is the file named. 0, or the error.
int FlushNames(int folder, const char* named, int file = -1);

// What a failure to name a complete file is: a lack of room in the folder
// is a write that failed, anything else a file that could not be made.
WriteOutcome NamingFailed(int error);

}  // namespace frame2bmp
