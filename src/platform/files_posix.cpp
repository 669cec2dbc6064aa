// Reading an input whole, and looking at what stands at a name.
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/files_posix.h"

namespace frame2bmp {

FileIdentity IdentityOf(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 ? IdentityOf(status) : FileIdentity{};
}

bool RemoveIfStill(int folder, const char* name, const FileIdentity& written) {
    const int error = errno;
    struct stat atName {};
    const bool removed = fstatat(folder, name, &atName, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(atName.st_mode) &&
                         IdentityOf(atName) == written && unlinkat(folder, name, 0) == 0;
    errno = error;
    return removed;
}

FileIdentity IdentityOfFolder(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode) ? IdentityOf(status) : FileIdentity{};
}

FileSeen SeeAt(const Folder& folder, const char* name) {
    FileSeen seen;
    const int at = DescriptorOf(folder);
    struct stat status {};
    if (fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return seen;
    seen.identity = IdentityOf(status);
    struct statfs system {};
    seen.userSpace = fstatfs(at, &system) == 0 && system.f_type == FUSE_SUPER_MAGIC;
    seen.size = status.st_size;
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    seen.modified = nanoseconds(status.st_mtim);
    seen.changed = nanoseconds(status.st_ctim);
    return seen;
}

bool SameFile(const FileSeen& a, const FileSeen& b) {
    if (!a.identity.Known() || !b.identity.Known()) return false;
    if (a.identity == b.identity) return true;
    return a.userSpace && b.userSpace && a.identity.volume == b.identity.volume && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

constinit const SystemError NAME_TOO_LONG = {ENAMETOOLONG};
constinit const SystemError IS_A_FOLDER = {EISDIR};
constinit const SystemError NAME_TAKEN = {EEXIST};

SystemError LastError() {
    return {errno};
}

namespace {

void Describe(int fd, const struct stat& status, InputFile& input) {
    input.identity = IdentityOf(status);
    // Only a character device can be one: a file costs no question.
    input.terminal = S_ISCHR(status.st_mode) && isatty(fd) != 0;
    input.size = S_ISREG(status.st_mode) ? static_cast<std::int64_t>(status.st_size) : -1;
    input.permissions = status.st_mode & 0666;
}

}  // namespace

InputFile OpenForReading(const Folder& folder, const char* name, SystemError& error) {
    InputFile input;
    // O_NONBLOCK: a FIFO without a writer (or a device that waits for one)
    // would hold the open, and the run, forever. Once open, reads wait as
    // ever; a FIFO that nobody writes to then ends at once.
    const int fd = openat(DescriptorOf(folder), name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = {errno};
        return input;
    }
    // A regular file reads the same either way; anything else waits again.
    // (Of the flags opened with, only O_NONBLOCK is one F_SETFL sets.)
    struct stat status {};
    if (fstat(fd, &status) != 0 || (!S_ISREG(status.st_mode) && fcntl(fd, F_SETFL, 0) == -1)) {
        error = {errno};
        close(fd);
        return input;
    }
    // A directory opens for reading on POSIX systems, but it is not a file.
    if (S_ISDIR(status.st_mode)) {
        error = {EISDIR};
        close(fd);
        return input;
    }
    input.handle = fd;
    Describe(fd, status, input);
    return input;
}

InputFile DescribeInput(FileHandle file) {
    InputFile input;
    input.handle = file;
    struct stat status {};
    if (fstat(static_cast<int>(file), &status) == 0) Describe(static_cast<int>(file), status, input);
    return input;
}

ReadResult ReadBlock(FileHandle file, std::span<std::uint8_t> block) {
    ReadResult result;
    while (result.size < block.size()) {
        const ssize_t got = read(static_cast<int>(file), block.data() + result.size, block.size() - result.size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) result.error = {errno};
        if (got <= 0) break;
        result.size += static_cast<std::size_t>(got);
    }
    return result;
}

void CloseFile(FileHandle file) {
    close(static_cast<int>(file));
}

Entry LookAt(const Folder& folder, const char* name) {
    struct stat status {};
    // Any failure to look (no such name, no permission to search the
    // folder) counts as nothing there: creating the file then fails, or
    // finds what is there and does not touch it.
    if (fstatat(DescriptorOf(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {S_ISDIR(status.st_mode) ? EntryKind::Directory : EntryKind::Other, IdentityOf(status),
            S_ISREG(status.st_mode) ? static_cast<std::int64_t>(status.st_size) : -1};
}

}  // namespace frame2bmp
