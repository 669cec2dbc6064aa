// What stood at a name when its replacement began, on POSIX systems
// (new_file.h): the entry itself held open, a link not followed, and looked
// at through that descriptor.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files_posix.h"
#include "platform/new_file.h"

namespace frame2bmp {
namespace {

bool IsStream(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

}  // namespace

OldEntry::OldEntry(const Folder& folder_, const char* name_) : folder(folder_), name(name_) {
    const int at = DescriptorOf(folder);
    const int fd = openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) refusal = {errno};
        return;
    }
    handle = fd;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        refusal = {errno};
        return;
    }
    identity = IdentityOf(status);
    owner = status.st_uid;
    group = status.st_gid;
    mode = status.st_mode;
    if (S_ISDIR(status.st_mode)) {
        refusal = {EISDIR};
    } else if (IsStream(status.st_mode)) {
        kind = Kind::Stream;
    } else if (!S_ISREG(status.st_mode)) {
        kind = Kind::Other;
    } else {
        // Replacing by a rename needs no permission on the old file itself,
        // but a file its owner made read-only stays refused. (By name where
        // the kernel cannot check a descriptor.)
        int access = faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH);
        if (access != 0 && (errno == EINVAL || errno == ENOSYS)) {
            access = faccessat(at, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
        }
        if (access != 0) {
            refusal = {errno};
        } else {
            kind = Kind::File;
        }
    }
}

OldEntry::~OldEntry() {
    if (handle != NO_FILE) close(static_cast<int>(handle));
}

}  // namespace frame2bmp
