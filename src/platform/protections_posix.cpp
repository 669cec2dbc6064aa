#include "platform/protections_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/files_posix.h"
#include "platform/owned_array.h"

namespace frame2bmp {
namespace {

// Whether the file may have an access control list of its own: looked for
// before one is removed, since a file made where no default list is (the
// usual case) has none, and a removal of nothing still costs the file
// system a change to log (a journal handle on ext4).
bool HasAccessList(int fd) {
    return fgetxattr(fd, ACL_ACCESS, nullptr, 0) >= 0 || (errno != ENODATA && errno != ENOTSUP);
}

int Fd(FileHandle file) {
    return static_cast<int>(file);
}

unsigned Little16(const std::uint8_t* bytes) {
    return bytes[0] | static_cast<unsigned>(bytes[1]) << 8;
}

// Room for a list of names or a value whose length only the kernel knows.
using Buffer = OwnedArray<char>;

// Reads into `buffer` by `read(data, size)`, a call of the *xattr kind: when
// the buffer is too small (ERANGE), the kernel is asked how much is needed
// and the read is tried again, as often as the list or value has grown
// meanwhile. What was read, or -1.
template <typename Read>
ssize_t ReadGrowing(Buffer& buffer, Read read) {
    if (!buffer.Reserve(4096)) return -1;
    for (;;) {
        const ssize_t got = read(buffer.Data(), buffer.Size());
        if (got >= 0 || errno != ERANGE) return got;
        const ssize_t needed = read(nullptr, 0);
        if (needed < 0 || !buffer.Reserve(static_cast<std::size_t>(needed) + 256)) return -1;
    }
}

// The replaced entry's extended attributes, read from that entry and no
// other: by the descriptor it was looked at through (by its /proc link, or
// directly where the kernel takes an O_PATH descriptor for it), or else,
// without /proc on an older kernel, through its name opened for reading
// and found to be the same file.
class AttributesOf {
public:
    explicit AttributesOf(const OldEntry& old) : old_(old) {
        std::snprintf(self_, sizeof self_, "/proc/self/fd/%d", Fd(old.handle));
    }
    ~AttributesOf() {
        if (opened_ >= 0) close(opened_);
    }
    AttributesOf(const AttributesOf&) = delete;
    AttributesOf& operator=(const AttributesOf&) = delete;

    ssize_t List(char* names, std::size_t size) {
        if (way_ == Way::Unknown) return Choose(names, size);
        if (way_ == Way::Self) return listxattr(self_, names, size);
        return flistxattr(way_ == Way::Held ? Fd(old_.handle) : opened_, names, size);
    }
    ssize_t Get(const char* attribute, void* value, std::size_t size) const {
        if (way_ == Way::Self) return getxattr(self_, attribute, value, size);
        return fgetxattr(way_ == Way::Held ? Fd(old_.handle) : opened_, attribute, value, size);
    }

private:
    enum class Way { Unknown, Self, Held, Opened };

    // The first list decides the way.
    ssize_t Choose(char* names, std::size_t size) {
        way_ = Way::Self;
        ssize_t listed = listxattr(self_, names, size);
        if (listed >= 0 || errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return listed;
        way_ = Way::Held;
        listed = flistxattr(Fd(old_.handle), names, size);
        if (listed >= 0 || errno != EBADF) return listed;
        way_ = Way::Opened;
        opened_ = openat(DescriptorOf(old_.folder), old_.name,
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (opened_ < 0) return -1;
        if (IdentityOf(opened_) != old_.identity) {
            errno = ESTALE;
            return -1;
        }
        return flistxattr(opened_, names, size);
    }

    const OldEntry& old_;
    char self_[32];
    Way way_ = Way::Unknown;
    int opened_ = -1;
};

// Gives the new file the old entry's extended attributes and access control
// list; an error only when the access list could not be read or given.
// `listGiven`: whether the old entry had an access list, now the new file's.
SystemError CopyAttributes(const OldEntry& old, int fd, bool groupKept, bool& listGiven) {
    AttributesOf attributes(old);
    Buffer names;
    const ssize_t listed = ReadGrowing(names,
                                       [&](char* data, std::size_t size) { return attributes.List(data, size); });
    if (listed < 0) return {errno == ENOTSUP ? 0 : errno};
    Buffer value;
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names.Data() + at)) + 1) {
        const char* attribute = names.Data() + at;
        // SELinux labels, capabilities and the like are the system's to give.
        if (std::strncmp(attribute, "security.", 9) == 0) continue;
        const bool isAccessList = std::strcmp(attribute, ACL_ACCESS) == 0;
        const ssize_t size = ReadGrowing(
            value, [&](char* data, std::size_t room) { return attributes.Get(attribute, data, room); });
        if (size < 0) {
            // One removed since the list was read is not there to copy.
            if (isAccessList && errno != ENODATA) return {errno};
            continue;
        }
        const std::span bytes(reinterpret_cast<std::uint8_t*>(value.Data()), static_cast<std::size_t>(size));
        if (isAccessList && !groupKept) NarrowOwningGroup(bytes);
        // Other attributes follow as far as this user may set them; as with
        // cp -p, one that cannot be set is not a reason to keep the old file.
        if (fsetxattr(fd, attribute, bytes.data(), bytes.size(), 0) != 0 && isAccessList) return {errno};
        listGiven |= isAccessList;
    }
    return {};
}

}  // namespace

void NarrowOwningGroup(std::span<std::uint8_t> list) {
    const std::size_t size = list.size();
    std::uint8_t* bytes = list.data();
    unsigned other = 0;
    for (std::size_t at = ACL_HEADER_SIZE; at + ACL_ENTRY_SIZE <= size; at += ACL_ENTRY_SIZE) {
        if (Little16(bytes + at) == ACL_TAG_OTHER) other = Little16(bytes + at + 2);
    }
    for (std::size_t at = ACL_HEADER_SIZE; at + ACL_ENTRY_SIZE <= size; at += ACL_ENTRY_SIZE) {
        const unsigned tag = Little16(bytes + at);
        if (tag == ACL_TAG_GROUP_OBJ || tag == ACL_TAG_MASK) {
            bytes[at + 2] = static_cast<std::uint8_t>(Little16(bytes + at + 2) & other);
            bytes[at + 3] = 0;
        }
    }
}

namespace {

// The status of the new file (`name` in `at`, or `at` itself with
// AT_EMPTY_PATH) without its times. Asking for them marks them as seen, and
// since Linux 6.13 the next change to a file whose times were seen stamps
// them anew at full resolution: the first write, in the same clock tick as
// the file's making, would then change them once more, one more change for
// the file system to log (a transaction a file on XFS). Where statx is
// refused (a filter on system calls; glibc answers itself for a kernel
// without it), fstatat.
int StatusWithoutTimes(int at, const char* name, int flags, struct stat& status) {
    struct statx got {};
    constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO;
    if (statx(at, name, flags, wanted, &got) != 0) {
        if (errno != ENOSYS && errno != EPERM) return -1;
        return fstatat(at, name, &status, flags);
    }
    status = {};
    status.st_dev = makedev(got.stx_dev_major, got.stx_dev_minor);
    status.st_ino = got.stx_ino;
    status.st_mode = got.stx_mode;
    status.st_nlink = got.stx_nlink;
    status.st_uid = got.stx_uid;
    status.st_gid = got.stx_gid;
    return 0;
}

// Whether `made` (the status of the descriptor an open for a new file gave)
// is that new file: a regular file on the folder's device (the old file's,
// which the rename over it needs), without a name, or under the temporary
// name just made there. The kernel never answers an open with a descriptor
// the process had already; a file system in user space or a wrapper around
// the program can, and the old file's owner, list and mode must never go
// to another file (standard output's device).
bool IsTheFileMade(const struct stat& made, const OldEntry& old, const char* temporary) {
    if (!S_ISREG(made.st_mode) || IdentityOf(made).volume != old.identity.volume) return false;
    if (temporary == nullptr) return made.st_nlink == 0;
    struct stat named {};
    return StatusWithoutTimes(DescriptorOf(old.folder), temporary, AT_SYMLINK_NOFOLLOW, named) == 0 &&
           IdentityOf(named) == IdentityOf(made);
}

}  // namespace

SystemError TakeProtections(int fd, const OldEntry& old, const char* temporary) {
    struct stat now {};
    if (StatusWithoutTimes(fd, "", AT_EMPTY_PATH, now) != 0) return {errno};
    if (!IsTheFileMade(now, old, temporary)) return {EBADFD};
    // Owner and group, or else the group alone; what could not be given
    // shows in what the file then has. The file is still owner-only: its
    // new owner is the old file's. Most often the new file has both
    // already (the user replaces a file of their own).
    if (now.st_uid != old.owner || now.st_gid != old.group) {
        [[maybe_unused]] const bool given = fchown(fd, old.owner, old.group) == 0 ||
                                            fchown(fd, static_cast<uid_t>(-1), old.group) == 0;
        if (StatusWithoutTimes(fd, "", AT_EMPTY_PATH, now) != 0) return {errno};
    }
    const bool ownerKept = now.st_uid == old.owner;
    const bool groupKept = now.st_gid == old.group;
    auto mode = static_cast<mode_t>(old.mode & 07777);
    if (!ownerKept || !groupKept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (!groupKept) mode &= ~static_cast<mode_t>(S_IRWXG) | (mode & S_IRWXO) << 3;
    // The access list first: it sets the permission bits with it, to those
    // of the old file (a mode set first would let in, until the list came,
    // a user the list shuts out).
    bool listGiven = false;
    if (const SystemError error = CopyAttributes(old, fd, groupKept, listGiven)) return error;
    // A folder's default access list is inherited by every file made in it.
    // The old file had no list of its own: the users the inherited one names
    // go, before the mode set below would widen its mask to the old group's
    // bits and let them in.
    if (!listGiven && HasAccessList(fd) && fremovexattr(fd, ACL_ACCESS) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return {errno};
    }
    // A file system without permissions of its own (FAT) refuses to change
    // them; what it shows is then the old file's too, and no wider.
    if (fchmod(fd, mode) != 0) {
        const int error = errno;
        if (StatusWithoutTimes(fd, "", AT_EMPTY_PATH, now) != 0) return {errno};
        if ((now.st_mode & 07777 & ~old.mode) != 0) return {error};
    }
    return {};
}

}  // namespace frame2bmp
