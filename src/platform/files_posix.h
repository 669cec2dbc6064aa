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

// Whether the folder refuses to let names be removed or replaced (the
// append-only and immutable attributes).
bool RefusesRenames(int folder);

// Removes `name` only when it still leads to the file that was written,
// not to whatever someone has put there since. errno is kept.
void RemoveIfStill(int folder, const char* name, const FileIdentity& written);

}  // namespace frame2bmp
