#include "platform/files.h"
#include "platform/random_suffix.h"
#include "platform/temporaries_posix.h"
#include "platform/write_all_posix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The name a new file has between being complete and replacing the old
// entry: hidden, beside the output, and saying whose it is, e.g.
// ".clip1.BMP.frame2bmp-k3qz7a". A name too long for that is left out.
struct TemporaryName {
    char text[NAME_MAX + 1] = "";

    TemporaryName() = default;
    TemporaryName(const char* name, RandomSuffixes& random) {
        char suffix[RandomSuffixes::LENGTH + 1];
        random.Next(suffix);
        const int length = std::snprintf(text, sizeof text, ".%s.frame2bmp-%s", name, suffix);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) {
            std::snprintf(text, sizeof text, ".frame2bmp-%s", suffix);
        }
    }
};

// Seeded by a clock and the process: a temporary name made with O_EXCL, or
// by a link, never takes an existing one, so it need only seldom meet one.
// Seeded only when a temporary name is wanted: a new output made unnamed
// needs none, and getpid is a system call.
RandomSuffixes Suffixes() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return RandomSuffixes(static_cast<std::uint64_t>(now.tv_nsec) ^
                          static_cast<std::uint64_t>(getpid()) << 32 ^
                          static_cast<std::uint64_t>(now.tv_sec));
}

constexpr int TEMPORARY_NAME_TRIES = 100;

int DescriptorOf(const frame2bmp::Folder& folder) {
    return static_cast<int>(folder.Handle());
}

WriteResult Failure(WriteOutcome outcome, int error) {
    WriteResult result;
    result.outcome = outcome;
    result.error = {error};
    return result;
}

WriteResult Success() {
    return {};
}

// Whether the folder's file system cannot make unnamed files, so that a
// temporary name must be used instead.
bool UnnamedUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Whether a file system has no hard links (FAT, some FUSE file systems).
bool LinksUnsupported(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == EMLINK;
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
WriteResult WriteToStream(int folder, const char* name, Blocks blocks) {
    // O_NONBLOCK: a FIFO with nobody reading it fails to open (ENXIO)
    // instead of holding the run forever.
    const int fd = openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failure(WriteOutcome::CantCreate, errno);
    struct stat opened {};
    const int flags = fcntl(fd, F_GETFL);
    // Writes must wait for room, not fail for want of it.
    if (fstat(fd, &opened) != 0 || !IsStream(opened.st_mode) || flags == -1 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int error = errno;
        close(fd);
        return Failure(WriteOutcome::CantCreate, IsStream(opened.st_mode) ? error : 0);
    }
    if (!WriteAll(fd, blocks)) {
        const int error = errno;
        close(fd);
        return Failure(WriteOutcome::WriteFailed, error);
    }
    return close(fd) == 0 ? Success() : Failure(WriteOutcome::WriteFailed, errno);
}

// Removes the name only when it still leads to the file that was written,
// not to whatever someone has put there since.
void RemoveIfStill(int folder, const char* name, const FileIdentity& written) {
    const int error = errno;
    struct stat atName {};
    if (fstatat(folder, name, &atName, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(atName.st_mode) &&
        IdentityOf(atName) == written) {
        unlinkat(folder, name, 0);
    }
    errno = error;
}

// The last resort for a file in a folder where no new file can take its
// name: written in place. Only the very file that was asked about, with no
// other link that would see its content change, and never the frame itself,
// which may be the only copy; on failure it is emptied, so that no torn
// bitmap stands at its name, and its old content is lost.
WriteResult WriteInPlace(int folder, const char* name, Blocks blocks, const Replacing& replacing) {
    if (replacing.askedAbout == replacing.frame) return Failure(WriteOutcome::CantCreate, 0);
    // Opened without truncating: nothing changes until it is known to be the
    // file asked about.
    const int fd = openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failure(WriteOutcome::CantCreate, errno);
    struct stat opened {};
    const FileIdentity identity = fstat(fd, &opened) == 0 ? IdentityOf(opened) : FileIdentity{};
    if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1 || identity != replacing.askedAbout) {
        close(fd);
        return Failure(WriteOutcome::CantCreate, 0);
    }
    bool ok = ftruncate(fd, 0) == 0 && WriteAll(fd, blocks);
    int error = ok ? 0 : errno;
    if (!ok) {
        // Whatever part of the bitmap went in is cut off again; the name is
        // removed below all the same, should the cut fail too.
        [[maybe_unused]] const int cut = ftruncate(fd, 0);
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return Success();
    RemoveIfStill(folder, name, identity);
    return Failure(WriteOutcome::WriteFailed, error);
}

// Whether the folder refuses to let names be removed or replaced (the
// append-only and immutable attributes): a rename over the old file would
// fail there, and leave its temporary name behind for good.
bool RefusesRenames(int folder) {
    struct statx status {};
    if (statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) != 0) return false;
    constexpr std::uint64_t fixed = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    return (status.stx_attributes & status.stx_attributes_mask & fixed) != 0;
}

// The tags and permission bits of a POSIX access control list as the
// kernel stores it in "system.posix_acl_access": a 4-byte version, then
// entries of a 2-byte tag, 2-byte permissions and a 4-byte id, little-endian.
constexpr std::size_t ACL_HEADER_SIZE = 4;
constexpr std::size_t ACL_ENTRY_SIZE = 8;
constexpr unsigned ACL_TAG_GROUP_OBJ = 0x04;
constexpr unsigned ACL_TAG_MASK = 0x10;
constexpr unsigned ACL_TAG_OTHER = 0x20;
constexpr char ACL_ACCESS[] = "system.posix_acl_access";

unsigned Little16(const std::uint8_t* bytes) {
    return bytes[0] | static_cast<unsigned>(bytes[1]) << 8;
}

// An access list whose owning group's entry (and mask) is narrowed to what
// others may do: for a new file that could not keep the old group, so that
// the old group's permissions are not handed to another.
void NarrowOwningGroup(std::uint8_t* list, std::size_t size) {
    unsigned other = 0;
    for (std::size_t at = ACL_HEADER_SIZE; at + ACL_ENTRY_SIZE <= size; at += ACL_ENTRY_SIZE) {
        if (Little16(list + at) == ACL_TAG_OTHER) other = Little16(list + at + 2);
    }
    for (std::size_t at = ACL_HEADER_SIZE; at + ACL_ENTRY_SIZE <= size; at += ACL_ENTRY_SIZE) {
        const unsigned tag = Little16(list + at);
        if (tag == ACL_TAG_GROUP_OBJ || tag == ACL_TAG_MASK) {
            list[at + 2] = static_cast<std::uint8_t>(Little16(list + at + 2) & other);
            list[at + 3] = 0;
        }
    }
}

// The old file's extended attributes, read without following a link:
// through /proc by the folder's descriptor, or where /proc is missing,
// through the file opened for reading.
class OldAttributes {
public:
    OldAttributes(int folder, const char* name) {
        if (std::snprintf(path_, sizeof path_, "/proc/self/fd/%d/%s", folder, name) <
                static_cast<int>(sizeof path_) &&
            access("/proc/self/fd", F_OK) == 0) {
            return;
        }
        path_[0] = '\0';
        fd_ = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    ~OldAttributes() {
        if (fd_ >= 0) close(fd_);
    }
    OldAttributes(const OldAttributes&) = delete;
    OldAttributes& operator=(const OldAttributes&) = delete;

    ssize_t List(char* names, std::size_t size) const {
        if (path_[0] != '\0') return llistxattr(path_, names, size);
        return fd_ >= 0 ? flistxattr(fd_, names, size) : -1;
    }
    ssize_t Get(const char* attribute, void* value, std::size_t size) const {
        if (path_[0] != '\0') return lgetxattr(path_, attribute, value, size);
        return fd_ >= 0 ? fgetxattr(fd_, attribute, value, size) : -1;
    }

private:
    char path_[PATH_MAX] = "";
    int fd_ = -1;
};

// Gives the new file the old file's extended attributes and access control
// list. False only when the old file's access list could not be read or
// given: the new file would then let in someone the old one kept out.
bool CopyExtendedAttributes(int folder, const char* name, int fd, bool groupKept) {
    const OldAttributes old(folder, name);
    char names[4096];
    const ssize_t listed = old.List(names, sizeof names);
    if (listed < 0) return errno == ENOTSUP;
    std::uint8_t value[4096];
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const char* attribute = names + at;
        const bool isAccessList = std::strcmp(attribute, ACL_ACCESS) == 0;
        const ssize_t size = old.Get(attribute, value, sizeof value);
        if (size < 0) {
            if (isAccessList) return false;
            continue;
        }
        if (isAccessList && !groupKept) NarrowOwningGroup(value, static_cast<std::size_t>(size));
        // Other attributes follow as far as this user may set them (a
        // security label may be the system's to give); as with cp -p, one
        // that cannot be set is not a reason to keep the old file.
        if (fsetxattr(fd, attribute, value, static_cast<std::size_t>(size), 0) != 0 && isAccessList) {
            return false;
        }
    }
    return true;
}

// The old file's protections for the new one: owner and group as far as
// this process may give them, its permissions, its extended attributes and
// access control list. Where the owner or the group could not be kept, the
// set-user-ID and set-group-ID bits go, and the new group may do no more
// than others, as with cp -p. False when an access list could not be kept.
bool TakeProtections(int fd, int folder, const char* name, const struct stat& old) {
    // Owner and group, or else the group alone; what could not be given
    // shows in what the file now has, checked below.
    [[maybe_unused]] const bool given =
        fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    struct stat now {};
    if (fstat(fd, &now) != 0) return false;
    const bool ownerKept = now.st_uid == old.st_uid;
    const bool groupKept = now.st_gid == old.st_gid;
    mode_t mode = old.st_mode & 07777;
    if (!ownerKept || !groupKept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (!groupKept) mode &= ~static_cast<mode_t>(S_IRWXG) | (mode & S_IRWXO) << 3;
    // A file system without permissions of its own (FAT) refuses to change
    // them; what it shows is then the old file's too, and no wider.
    if (fchmod(fd, mode) != 0 && (fstat(fd, &now) != 0 || (now.st_mode & 07777 & ~old.st_mode) != 0)) {
        return false;
    }
    return CopyExtendedAttributes(folder, name, fd, groupKept);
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

namespace {

// The folders a thread opened last, kept open for the files that follow in
// the same folder: a batch opens each folder once, not once a file. A folder
// is resolved from its path when it is first opened, and the run keeps to
// what it found then, as it does within one file.
struct KeptFolder {
    char path[PATH_MAX];
    int fd = -1;
    int users = 0;               // Folder objects holding it now
    unsigned long lastUse = 0;
};

// A run's frame folder and its output folder. They stay open until the run
// ends, when the system closes them: a batch's threads last as long.
struct KeptFolders {
    KeptFolder folders[2];
    unsigned long uses = 0;
};

thread_local KeptFolders keptFolders;

}  // namespace

Folder::Folder(const char* path) {
    const std::size_t nameStart = NameStart(path);
    path_ = std::string_view(path, nameStart);
    name_ = path + nameStart;
    char folderPath[PATH_MAX] = ".";
    if (nameStart >= sizeof folderPath) {
        errno = ENAMETOOLONG;
        return;
    }
    if (nameStart > 0) {
        std::memcpy(folderPath, path, nameStart);  // "/" stays "/"
        folderPath[nameStart] = '\0';
    }
    KeptFolder* free = nullptr;
    for (int i = 0; i < 2; ++i) {
        KeptFolder& kept = keptFolders.folders[i];
        if (kept.fd >= 0 && std::strcmp(kept.path, folderPath) == 0) {
            handle_ = kept.fd;
            kept_ = i;
            ++kept.users;
            kept.lastUse = ++keptFolders.uses;
            return;
        }
        if (kept.users == 0 && (free == nullptr || kept.lastUse < free->lastUse)) free = &kept;
    }
    int fd = open(folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // Out of descriptors: the folders kept for later files are given
        // back, and this one is not kept, rather than this file failing.
        for (KeptFolder& kept : keptFolders.folders) {
            if (kept.users > 0 || kept.fd < 0) continue;
            close(kept.fd);
            kept.fd = -1;
        }
        free = nullptr;
        fd = open(folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    handle_ = fd;
    if (fd < 0 || free == nullptr) return;
    if (free->fd >= 0) close(free->fd);
    std::memcpy(free->path, folderPath, std::strlen(folderPath) + 1);
    free->fd = fd;
    free->users = 1;
    free->lastUse = ++keptFolders.uses;
    kept_ = static_cast<int>(free - keptFolders.folders);
}

Folder::~Folder() {
    if (kept_ >= 0) {
        --keptFolders.folders[kept_].users;
    } else if (handle_ != NO_FILE) {
        close(static_cast<int>(handle_));
    }
}

// Only '/' separates names here: '\' is an ordinary byte in a POSIX name.
std::size_t Folder::NameStart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

SystemError LastError() {
    return {errno};
}

namespace {

void Describe(const struct stat& status, InputFile& input) {
    input.identity = IdentityOf(status);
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
    Describe(status, input);
    return input;
}

InputFile DescribeInput(FileHandle file) {
    InputFile input;
    input.handle = file;
    struct stat status {};
    if (fstat(static_cast<int>(file), &status) == 0) Describe(status, input);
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
    return {S_ISDIR(status.st_mode) ? EntryKind::Directory : EntryKind::Other, IdentityOf(status)};
}

namespace {

// A file being written beside `name` in a folder, as git's tempfile is: made
// without a name where the file system allows (the kernel removes it if the
// run dies), otherwise under a temporary name at once; given its name only
// when complete, by one of the two commits; discarded, temporary name and
// all, by the destructor when it was not committed. A temporary name that
// cannot be removed is told in the result, never kept silently.
class NewFile {
public:
    NewFile(int folder, const char* name, mode_t mode) : folder_(folder), name_(name) {
        fd_ = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0 || !UnnamedUnsupported(errno)) return;
        // A temporary name could never be removed again.
        if (RefusesRenames(folder)) {
            errno = EPERM;
            return;
        }
        for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
            temporary_ = TemporaryName(name, Random());
            const SignalsBlocked blocked;
            Hold();
            fd_ = openat(folder, temporary_.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         mode);
            named_ = fd_ >= 0;
            if (!named_) Release();
            if (named_ || errno != EEXIST) break;
        }
    }
    ~NewFile() { Discard(result_); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Ends with `outcome`: the file goes, and the result says why.
    WriteResult Fail(WriteOutcome outcome, int error) {
        result_ = Failure(outcome, error);
        Discard(result_);
        return result_;
    }

    // `durable`: flushed to disk too.
    bool Write(Blocks blocks, bool durable) {
        return WriteAll(fd_, blocks) && (!durable || fsync(fd_) == 0);
    }

    // Takes `name` only if nothing has it; Taken otherwise.
    WriteResult Create() {
        if (!named_) {
            const int error = NameUnnamed(fd_, folder_, name_);
            const FileIdentity written = IdentityOf(fd_);
            // Delayed write errors (quota, network file systems) surface at close.
            const int closed = Close();
            if (error == EEXIST) return Fail(WriteOutcome::Taken, 0);
            if (error != 0) return Fail(NamingFailed(error), error);
            if (closed == 0) return result_;
            RemoveIfStill(folder_, name_, written);
            return Fail(WriteOutcome::WriteFailed, closed);
        }
        if (const int closed = Close(); closed != 0) return Fail(WriteOutcome::WriteFailed, closed);
        int error = 0;
        if (renameat2(folder_, temporary_.text, folder_, name_, RENAME_NOREPLACE) == 0) {
            Renamed();
        } else {
            error = errno;
            if (error == EINVAL || error == ENOSYS) {
                // No RENAME_NOREPLACE here: a second link is just as
                // careful, and the temporary name is removed below.
                error = linkat(folder_, temporary_.text, folder_, name_, 0) == 0 ? 0 : errno;
                // Nor hard links (FAT): the name is looked at once more just
                // before a plain rename. A file that appears in between is
                // replaced, a window as small as the Windows program has.
                if (LinksUnsupported(error)) error = LookAgainAndRename();
            }
        }
        if (error == EEXIST) return Fail(WriteOutcome::Taken, 0);
        if (error != 0) return Fail(NamingFailed(error), error);
        Discard(result_);
        return result_;
    }

    // Takes `name`, replacing whatever entry has it.
    WriteResult Replace() {
        for (int attempt = 0; !named_; ++attempt) {
            temporary_ = TemporaryName(name_, Random());
            int error;
            {
                const SignalsBlocked blocked;
                Hold();
                error = NameUnnamed(fd_, folder_, temporary_.text);
                named_ = error == 0;
                if (!named_) Release();
            }
            if (error != 0 && (error != EEXIST || attempt + 1 == TEMPORARY_NAME_TRIES)) {
                return Fail(NamingFailed(error), error);
            }
        }
        if (const int closed = Close(); closed != 0) return Fail(WriteOutcome::WriteFailed, closed);
        if (renameat(folder_, temporary_.text, folder_, name_) != 0) {
            return Fail(NamingFailed(errno), errno);
        }
        Renamed();
        return result_;
    }

private:
    int Close() {
        const int closed = close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return closed;
    }

    RandomSuffixes& Random() {
        if (!random_) random_.emplace(Suffixes());
        return *random_;
    }

    int LookAgainAndRename() {
        struct stat atName {};
        if (fstatat(folder_, name_, &atName, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
        if (renameat(folder_, temporary_.text, folder_, name_) != 0) return errno;
        Renamed();
        return 0;
    }

    void Discard(WriteResult& result) {
        const int error = errno;
        if (fd_ >= 0) close(fd_);  // an unnamed file goes with it
        fd_ = -1;
        if (named_ && unlinkat(folder_, temporary_.text, 0) != 0 && errno != ENOENT) {
            std::snprintf(result.leftover.data(), result.leftover.size(), "%s", temporary_.text);
            if (result.outcome == WriteOutcome::Written) result.outcome = WriteOutcome::WriteFailed;
            if (!result.error) result.error = {errno};
        }
        named_ = false;
        Release();
        errno = error;
    }

    // The temporary name is held for removal by a signal from just before
    // it is made until it has been renamed or removed.
    void Hold() { held_ = HoldTemporary(folder_, temporary_.text); }
    void Release() {
        ReleaseTemporary(held_);
        held_ = -1;
    }
    void Renamed() {
        named_ = false;
        Release();
    }

    int folder_;
    const char* name_;
    int fd_ = -1;
    std::optional<RandomSuffixes> random_;
    TemporaryName temporary_;
    bool named_ = false;  // the temporary name stands in the folder
    int held_ = -1;       // its slot among the temporaries a signal removes
    WriteResult result_;
};

}  // namespace

WriteResult CreateWholeFile(const Folder& folder, const char* name, Blocks blocks,
                            std::uint32_t permissions) {
    NewFile file(DescriptorOf(folder), name, static_cast<mode_t>(permissions & 0666));
    if (!file.IsOpen()) return Failure(WriteOutcome::CantCreate, errno);
    if (!file.Write(blocks, false)) return file.Fail(WriteOutcome::WriteFailed, errno);
    return file.Create();
}

WriteResult ReplaceWholeFile(const Folder& folder, const char* name, Blocks blocks,
                             const Replacing& replacing) {
    const int at = DescriptorOf(folder);
    struct stat old {};
    const bool hadOld = fstatat(at, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!hadOld && errno != ENOENT) return Failure(WriteOutcome::CantCreate, errno);
    if (hadOld && S_ISDIR(old.st_mode)) return Failure(WriteOutcome::CantCreate, EISDIR);
    if (hadOld && IsStream(old.st_mode)) return WriteToStream(at, name, blocks);
    const bool oldIsFile = hadOld && S_ISREG(old.st_mode);
    // Replacing by a rename needs no permission on the old file itself, but
    // a file its owner made read-only stays refused.
    if (oldIsFile && faccessat(at, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        return Failure(WriteOutcome::CantCreate, errno);
    }
    // Where names cannot be replaced at all, nothing is made that could not
    // be removed again.
    if (RefusesRenames(at)) {
        return oldIsFile ? WriteInPlace(at, name, blocks, replacing)
                         : Failure(WriteOutcome::CantCreate, EPERM);
    }
    // Where no new file can take the name (a folder this user may not
    // write, a sticky folder holding another user's file), the file asked
    // about may still be written in place, when nothing was left behind.
    const auto inPlaceOr = [&](const WriteResult& failure) {
        const int error = failure.error.code;
        if (!oldIsFile || failure.leftover[0] != '\0' || (error != EACCES && error != EPERM && error != EROFS)) {
            return failure;
        }
        const WriteResult inPlace = WriteInPlace(at, name, blocks, replacing);
        return inPlace.outcome == WriteOutcome::CantCreate && !inPlace.error
                   ? Failure(WriteOutcome::CantCreate, error)
                   : inPlace;
    };

    // A file that replaces a file starts private and takes the old file's
    // protections before anything is written to it.
    NewFile file(at, name, oldIsFile ? 0600 : static_cast<mode_t>(replacing.permissions & 0666));
    if (!file.IsOpen()) return inPlaceOr(Failure(WriteOutcome::CantCreate, errno));
    if (oldIsFile && !TakeProtections(file.Descriptor(), at, name, old)) {
        return file.Fail(WriteOutcome::CantCreate, errno);
    }
    // The frame itself is flushed to disk before its bitmap takes its name.
    const bool durable = hadOld && IdentityOf(old) == replacing.frame;
    if (!file.Write(blocks, durable)) return file.Fail(WriteOutcome::WriteFailed, errno);
    const WriteResult renamed = file.Replace();
    return renamed.outcome == WriteOutcome::Written ? renamed : inPlaceOr(renamed);
}

}  // namespace frame2bmp
