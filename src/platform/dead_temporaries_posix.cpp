#include "platform/dead_temporaries_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/temporary_name.h"

namespace frame2bmp {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

TemporariesIn::TemporariesIn(const char* folder) {
    const int opened = open(folder, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        error_ = {errno};
        return;
    }
    listing_ = fdopendir(opened);
    if (listing_ == nullptr) {
        error_ = {errno};
        close(opened);
    }
}

TemporariesIn::~TemporariesIn() {
    if (listing_ != nullptr) closedir(listing_);
}

bool TemporariesIn::Next(FoundTemporary& found) {
    if (listing_ == nullptr) return false;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing_);
        if (entry == nullptr) {
            if (errno != 0) error_ = {errno};
            return false;
        }
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        if (!IsTemporaryName(entry->d_name) || std::strlen(entry->d_name) >= sizeof found.name) continue;
        std::memcpy(found.name, entry->d_name, std::strlen(entry->d_name) + 1);
        if (Examine(found)) return true;
    }
}

// What becomes of the temporary `found.name`; false when it is no longer
// there, or no regular file, and so not one to speak of.
bool TemporariesIn::Examine(FoundTemporary& found) {
    const int folder = dirfd(listing_);
    found.error = {};
    const auto unproven = [&found](int error) {
        found.fate = FoundTemporary::Fate::Unproven;
        found.error = {error};
        return true;
    };
    // Looked at before it is opened: opening a device or a FIFO planted
    // under such a name could block, or act on the device.
    struct stat listed {};
    if (fstatat(folder, found.name, &listed, AT_SYMLINK_NOFOLLOW) != 0) return errno != ENOENT && unproven(errno);
    if (!S_ISREG(listed.st_mode)) return false;
    // For writing where it may be: a network file system takes a whole-file
    // lock only on a file open for writing.
    int file = openat(folder, found.name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        file = openat(folder, found.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (file < 0) return errno != ENOENT && unproven(errno);
    struct stat opened {};
    if (fstat(file, &opened) != 0 || !SameFile(opened, listed)) {
        close(file);
        return false;
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(file);
        if (error == EWOULDBLOCK) {
            found.fate = FoundTemporary::Fate::Held;
            return true;
        }
        return unproven(error);
    }
    // No run holds it, and none can take it while this lock is held: still
    // the file at that name, it goes.
    struct stat atName {};
    if (fstatat(folder, found.name, &atName, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(atName, opened)) {
        close(file);
        return false;
    }
    if (unlinkat(folder, found.name, 0) != 0) {
        const int error = errno;
        close(file);
        if (error == ENOENT) return false;
        found.fate = FoundTemporary::Fate::NotRemoved;
        found.error = {error};
        return true;
    }
    close(file);
    found.fate = FoundTemporary::Fate::Removed;
    return true;
}

}  // namespace frame2bmp
