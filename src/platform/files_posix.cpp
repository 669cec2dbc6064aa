#include "platform/files.h"
#include "platform/write_all_posix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace frame2bmp {
namespace {

FileIdentity IdentityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

FileIdentity IdentityOf(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 ? IdentityOf(status) : FileIdentity{};
}


// Where a path's last name lives: the folder's path ("." when the path has
// none) and the name in it. Only '/' separates names here: '\' is an
// ordinary byte in a POSIX name. A replacement opens the folder, so that all
// its steps happen in the same folder even if it is moved meanwhile.
struct Place {
    char folderPath[PATH_MAX];
    const char* name = nullptr;
    bool fits = false;
    int folder = -1;

    explicit Place(const char* path) {
        const char* slash = std::strrchr(path, '/');
        const std::size_t length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
        name = path + length;
        if (length >= sizeof folderPath) return;
        if (length == 0) {
            std::memcpy(folderPath, ".", 2);
        } else {
            std::memcpy(folderPath, path, length);  // "/" stays "/"
            folderPath[length] = '\0';
        }
        fits = true;
    }
    ~Place() {
        if (folder >= 0) close(folder);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    bool OpenFolder() {
        if (fits && folder < 0) folder = open(folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
        return folder >= 0;
    }
};

// The name a new file has between being complete and replacing the old
// entry: hidden, beside the output, and saying whose it is, e.g.
// ".clip1.BMP.frame2bmp-k3Qz7a". A name too long for that is left out.
struct TemporaryName {
    char text[NAME_MAX + 1] = "";

    TemporaryName() = default;
    explicit TemporaryName(const char* name) {
        static constexpr char LETTERS[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Only has to differ from names already there; creating it with
        // O_EXCL, or linking to it, never takes an existing one.
        auto seed = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ULL ^
                    static_cast<unsigned long long>(getpid()) << 20 ^
                    static_cast<unsigned long long>(now.tv_sec);
        char suffix[7];
        for (std::size_t i = 0; i + 1 < sizeof suffix; ++i) {
            suffix[i] = LETTERS[seed % (sizeof LETTERS - 1)];
            seed /= sizeof LETTERS - 1;
        }
        suffix[sizeof suffix - 1] = '\0';
        const int length = std::snprintf(text, sizeof text, ".%s.frame2bmp-%s", name, suffix);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) {
            std::snprintf(text, sizeof text, ".frame2bmp-%s", suffix);
        }
    }
};

constexpr int TEMPORARY_NAME_TRIES = 100;

// A new file in the folder that no name leads to yet, for writing; the
// kernel removes it if the process dies before it is named.
int OpenUnnamed(int folder, const char* folderPath, mode_t mode) {
    return openat(folder, folderPath, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Whether the folder's file system cannot make unnamed files, so that a
// temporary name must be used instead.
bool UnnamedUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives an unnamed file a name, never taking one that is already there.
// 0, or the error.
int NameUnnamed(int fd, int folder, const char* name) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return errno;
    // Without /proc; this needs CAP_DAC_READ_SEARCH.
    return linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// Creates a file under a fresh temporary name, for writing.
int OpenTemporary(const Place& place, TemporaryName& temporary, mode_t mode) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        temporary = TemporaryName(place.name);
        const int fd = openat(place.folder, temporary.text,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Names an unnamed file under a fresh temporary name.
int NameTemporary(int fd, const Place& place, TemporaryName& temporary) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        temporary = TemporaryName(place.name);
        const int error = NameUnnamed(fd, place.folder, temporary.text);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// Naming a complete file can still fail for want of room in the folder.
WriteOutcome NamingFailed(int error) {
    return error == ENOSPC || error == EDQUOT || error == EIO ? WriteOutcome::WriteFailed
                                                              : WriteOutcome::CantCreate;
}

bool IsStream(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

// A FIFO or a device takes the bitmap as a stream. It is opened without
// following a link, and never truncated or removed.
WriteOutcome WriteToStream(const Place& place, Blocks blocks) {
    // O_NONBLOCK: a FIFO with nobody reading it fails to open (ENXIO)
    // instead of holding the run forever.
    const int fd =
        openat(place.folder, place.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return WriteOutcome::CantCreate;
    struct stat opened {};
    const int flags = fcntl(fd, F_GETFL);
    // Writes must wait for room, not fail for want of it.
    if (fstat(fd, &opened) != 0 || !IsStream(opened.st_mode) || flags == -1 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(fd);
        return WriteOutcome::CantCreate;
    }
    bool ok = WriteAll(fd, blocks);
    if (close(fd) != 0) ok = false;
    return ok ? WriteOutcome::Written : WriteOutcome::WriteFailed;
}

// Removes the name only when it still leads to the file that was written,
// not to whatever someone has put there since.
void RemoveIfStill(int folder, const char* name, const FileIdentity& written) {
    struct stat atName {};
    if (fstatat(folder, name, &atName, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(atName.st_mode) &&
        IdentityOf(atName) == written) {
        unlinkat(folder, name, 0);
    }
}

// The last resort for a file in a folder where no new file can be made:
// written in place, and on failure emptied so that no torn bitmap stands at
// its name. Its old content is then lost.
WriteOutcome WriteInPlace(const Place& place, Blocks blocks) {
    const int fd = openat(place.folder, place.name,
                          O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return WriteOutcome::CantCreate;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return WriteOutcome::CantCreate;
    }
    bool ok = WriteAll(fd, blocks);
    if (!ok && ftruncate(fd, 0) != 0) {
        // Not even emptied: its name is removed below, where that can be done.
    }
    if (close(fd) != 0) ok = false;
    if (ok) return WriteOutcome::Written;
    RemoveIfStill(place.folder, place.name, IdentityOf(opened));
    return WriteOutcome::WriteFailed;
}

// The old file's permissions, and its owner and group as far as this
// process may give them; changing the owner first, as that clears the
// set-user-ID and set-group-ID bits.
void TakeOwnershipAndMode(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither: the new file keeps this user as its owner, and its group.
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        // The new file keeps the mode it was made with, 0600: never wider.
    }
}

}  // namespace

bool WriteAll(int fd, Blocks blocks) {
    constexpr int MAX_PIECES = 8;
    iovec pieces[MAX_PIECES];
    auto next = blocks.begin();
    while (next != blocks.end()) {
        int count = 0;
        for (; next != blocks.end() && count < MAX_PIECES; ++next) {
            if (next->empty()) continue;
            // iovec is shared by reads and writes, hence the cast; writev
            // does not change the bytes.
            pieces[count++] = {const_cast<std::uint8_t*>(next->data()), next->size()};
        }
        iovec* piece = pieces;
        while (count > 0) {
            const ssize_t written = writev(fd, piece, count);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            auto done = static_cast<std::size_t>(written);
            while (count > 0 && done >= piece->iov_len) {
                done -= piece->iov_len;
                ++piece;
                --count;
            }
            if (count > 0) {
                piece->iov_base = static_cast<char*>(piece->iov_base) + done;
                piece->iov_len -= done;
            }
        }
    }
    return true;
}

FileHandle OpenForReading(const char* path, FileIdentity& identity) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return NO_FILE;
    // A directory opens for reading on POSIX systems, but it is not a file.
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return NO_FILE;
    }
    identity = IdentityOf(status);
    return fd;
}

bool ReadBlock(FileHandle file, std::span<std::uint8_t> block) {
    std::uint8_t* next = block.data();
    std::size_t left = block.size();
    while (left > 0) {
        const ssize_t got = read(static_cast<int>(file), next, left);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        next += got;
        left -= static_cast<std::size_t>(got);
    }
    return true;
}

void CloseFile(FileHandle file) {
    close(static_cast<int>(file));
}

Entry LookAt(const char* path) {
    struct stat status {};
    // Any failure to look (no such name, a missing folder, no permission to
    // search it) counts as nothing there: creating the file then fails, or
    // finds what is there and does not touch it.
    if (lstat(path, &status) != 0) return {};
    return {S_ISDIR(status.st_mode) ? EntryKind::Directory : EntryKind::Other, IdentityOf(status)};
}

WriteOutcome CreateWholeFile(const char* path, Blocks blocks) {
    Place place(path);
    if (!place.fits) return WriteOutcome::CantCreate;

    // Made and named by path rather than through the open folder: the
    // common run makes two system calls fewer.
    int fd = OpenUnnamed(AT_FDCWD, place.folderPath, 0666);
    if (fd >= 0) {
        if (!WriteAll(fd, blocks)) {
            close(fd);  // the unnamed file goes with it
            return WriteOutcome::WriteFailed;
        }
        const int error = NameUnnamed(fd, AT_FDCWD, path);
        const FileIdentity written = IdentityOf(fd);
        // Delayed write errors (quota, network file systems) surface at close.
        const bool closed = close(fd) == 0;
        if (error == EEXIST) return WriteOutcome::Taken;
        if (error != 0) return NamingFailed(error);
        if (closed) return WriteOutcome::Written;
        RemoveIfStill(AT_FDCWD, path, written);
        return WriteOutcome::WriteFailed;
    }
    if (!UnnamedUnsupported(errno) || !place.OpenFolder()) return WriteOutcome::CantCreate;

    // A file system without unnamed files: a temporary name, then the real
    // one, taken only if it is still free.
    TemporaryName temporary;
    fd = OpenTemporary(place, temporary, 0666);
    if (fd < 0) return WriteOutcome::CantCreate;
    bool ok = WriteAll(fd, blocks);
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlinkat(place.folder, temporary.text, 0);
        return WriteOutcome::WriteFailed;
    }
    int error = 0;
    if (renameat2(place.folder, temporary.text, place.folder, place.name, RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // No RENAME_NOREPLACE here: a second link is just as careful.
            error = linkat(place.folder, temporary.text, place.folder, place.name, 0) == 0 ? 0 : errno;
        }
        unlinkat(place.folder, temporary.text, 0);
    }
    if (error == 0) return WriteOutcome::Written;
    return error == EEXIST ? WriteOutcome::Taken : NamingFailed(error);
}

WriteOutcome ReplaceWholeFile(const char* path, Blocks blocks, bool durable) {
    Place place(path);
    if (!place.OpenFolder()) return WriteOutcome::CantCreate;

    struct stat old {};
    const bool hadOld = fstatat(place.folder, place.name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!hadOld && errno != ENOENT) return WriteOutcome::CantCreate;
    if (hadOld && S_ISDIR(old.st_mode)) return WriteOutcome::CantCreate;
    if (hadOld && IsStream(old.st_mode)) return WriteToStream(place, blocks);
    const bool oldIsFile = hadOld && S_ISREG(old.st_mode);
    // Replacing by a rename needs no permission on the old file itself, but
    // a file its owner made read-only stays refused.
    if (oldIsFile && faccessat(place.folder, place.name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        return WriteOutcome::CantCreate;
    }

    // Written unnamed where the file system allows, so that a run killed
    // now leaves nothing behind; otherwise under the temporary name at once.
    TemporaryName temporary;
    const mode_t mode = oldIsFile ? 0600 : 0666;
    bool named = false;
    int fd = OpenUnnamed(place.folder, ".", mode);
    if (fd < 0 && UnnamedUnsupported(errno)) {
        fd = OpenTemporary(place, temporary, mode);
        named = true;
    }
    if (fd < 0) {
        // A folder this user may not write, holding a file this user may.
        if ((errno == EACCES || errno == EPERM) && oldIsFile) return WriteInPlace(place, blocks);
        return WriteOutcome::CantCreate;
    }
    const auto discard = [&](WriteOutcome outcome) {
        if (fd >= 0) close(fd);
        if (named) unlinkat(place.folder, temporary.text, 0);
        return outcome;
    };

    if (oldIsFile) TakeOwnershipAndMode(fd, old);
    if (!WriteAll(fd, blocks)) return discard(WriteOutcome::WriteFailed);
    if (durable && fsync(fd) != 0) return discard(WriteOutcome::WriteFailed);
    if (!named) {
        const int error = NameTemporary(fd, place, temporary);
        if (error != 0) return discard(NamingFailed(error));
        named = true;
    }
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) return discard(WriteOutcome::WriteFailed);

    if (renameat(place.folder, temporary.text, place.folder, place.name) == 0) {
        return WriteOutcome::Written;
    }
    const int error = errno;
    unlinkat(place.folder, temporary.text, 0);
    // A sticky folder (such as /tmp) lets only a file's owner replace it;
    // a file its owner lets us write is still written, in place.
    if ((error == EPERM || error == EACCES) && oldIsFile) return WriteInPlace(place, blocks);
    return NamingFailed(error);
}

}  // namespace frame2bmp
