// The file being written on POSIX systems (new_file.h): made without a name
// where the file system allows (the kernel removes it if the run dies),
// otherwise under a temporary name at once, held for removal should a
// signal end the run.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files_posix.h"
#include "platform/new_file.h"
#include "platform/protections_posix.h"
#include "platform/temporaries_posix.h"
#include "platform/write_all_posix.h"

namespace frame2bmp {
namespace {

// The name a new file has between being complete and replacing the old
// entry: hidden, beside the output, and saying whose it is, e.g.
// ".clip1.BMP.frame2bmp-k3qz7a". A name too long for that is left out.
void MakeTemporaryName(char (&text)[NAME_MAX + 1], const char* name, RandomSuffixes& random) {
    char suffix[RandomSuffixes::LENGTH + 1];
    random.Next(suffix);
    const int length = std::snprintf(text, sizeof text, ".%s.frame2bmp-%s", name, suffix);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) {
        std::snprintf(text, sizeof text, ".frame2bmp-%s", suffix);
    }
}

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

int Fd(FileHandle file) {
    return static_cast<int>(file);
}

}  // namespace

bool NewFilesForbidden(const WriteResult& failure) {
    const int error = failure.error.code;
    return error == EACCES || error == EPERM || error == EROFS;
}

NewFile::NewFile(const Folder& folder, const char* name, const OldEntry* replaced,
                 std::uint32_t permissions)
    : folder_(folder), name_(name), replaced_(replaced) {
    const int at = DescriptorOf(folder);
    // A file that replaces a file starts owner-only, until it has the old
    // file's protections.
    const auto mode = static_cast<mode_t>(replaced != nullptr ? 0600 : permissions & 0666);
    file_ = openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    error_ = {file_ >= 0 ? 0 : errno};
    if (file_ >= 0 || !UnnamedUnsupported(errno)) return;
    // A temporary name could never be removed again.
    if (RefusesRenames(at)) {
        error_ = {EPERM};
        return;
    }
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        if (!random_) random_.emplace(Suffixes());
        MakeTemporaryName(temporary_, name, *random_);
        const SignalsBlocked blocked;
        Hold();
        file_ = openat(at, temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error_ = {file_ >= 0 ? 0 : errno};
        named_ = file_ >= 0;
        if (!named_) Release();
        if (named_ || error_.code != EEXIST) break;
    }
}

NewFile::~NewFile() {
    Discard(result_);
}

SystemError NewFile::Protect() {
    if (replaced_ == nullptr) return {};
    return TakeProtections(Fd(file_), *replaced_, named_ ? temporary_ : nullptr);
}

SystemError NewFile::Write(Blocks blocks, bool durable) {
    return {WriteAll(Fd(file_), blocks) && (!durable || fsync(Fd(file_)) == 0) ? 0 : errno};
}

WriteResult NewFile::Fail(WriteOutcome outcome, SystemError error) {
    result_ = Failure(outcome, error);
    Discard(result_);
    return result_;
}

WriteResult NewFile::Commit(Naming naming) {
    const int at = DescriptorOf(folder_);
    const auto closeFile = [this] {
        const int closed = close(Fd(file_)) == 0 ? 0 : errno;
        file_ = NO_FILE;
        return closed;
    };
    if (naming == Naming::Replace) {
        // A rename replaces the name: the file needs a temporary one first.
        for (int attempt = 0; !named_; ++attempt) {
            const SystemError error = NameTemporarily();
            if (error && (error.code != EEXIST || attempt + 1 == TEMPORARY_NAME_TRIES)) {
                return Fail(NamingFailed(error.code), error);
            }
        }
        if (const int closed = closeFile(); closed != 0) return Fail(WriteOutcome::WriteFailed, {closed});
        if (renameat(at, temporary_, at, name_) != 0) return Fail(NamingFailed(errno), {errno});
        Renamed();
        return result_;
    }
    if (!named_) {
        const int error = NameUnnamed(Fd(file_), at, name_);
        const FileIdentity written = IdentityOf(Fd(file_));
        // Delayed write errors (quota, network file systems) surface at close.
        const int closed = closeFile();
        if (error == EEXIST) return Fail(WriteOutcome::Taken, {});
        if (error != 0) return Fail(NamingFailed(error), {error});
        if (closed == 0) return result_;
        RemoveIfStill(at, name_, written);
        return Fail(WriteOutcome::WriteFailed, {closed});
    }
    if (const int closed = closeFile(); closed != 0) return Fail(WriteOutcome::WriteFailed, {closed});
    int error = 0;
    if (renameat2(at, temporary_, at, name_, RENAME_NOREPLACE) == 0) {
        Renamed();
    } else {
        error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // No RENAME_NOREPLACE here: a second link is just as careful,
            // and the temporary name is removed by Discard.
            error = linkat(at, temporary_, at, name_, 0) == 0 ? 0 : errno;
            // Nor hard links (FAT): the name is looked at once more just
            // before a plain rename. A file that appears in between is
            // replaced, a window as small as the Windows program has.
            if (LinksUnsupported(error)) error = LookAgainAndRename().code;
        }
    }
    if (error == EEXIST) return Fail(WriteOutcome::Taken, {});
    if (error != 0) return Fail(NamingFailed(error), {error});
    Discard(result_);
    return result_;
}

// Gives the unnamed file a temporary name, held for removal by a signal.
SystemError NewFile::NameTemporarily() {
    if (!random_) random_.emplace(Suffixes());
    MakeTemporaryName(temporary_, name_, *random_);
    const SignalsBlocked blocked;
    Hold();
    const int error = NameUnnamed(Fd(file_), DescriptorOf(folder_), temporary_);
    named_ = error == 0;
    if (!named_) Release();
    return {error};
}

SystemError NewFile::LookAgainAndRename() {
    const int at = DescriptorOf(folder_);
    struct stat atName {};
    if (fstatat(at, name_, &atName, AT_SYMLINK_NOFOLLOW) == 0) return {EEXIST};
    if (renameat(at, temporary_, at, name_) != 0) return {errno};
    Renamed();
    return {};
}

void NewFile::Discard(WriteResult& result) {
    const int error = errno;
    if (file_ != NO_FILE) close(Fd(file_));  // an unnamed file goes with it
    file_ = NO_FILE;
    if (named_ && unlinkat(DescriptorOf(folder_), temporary_, 0) != 0 && errno != ENOENT) {
        std::snprintf(result.leftover.data(), result.leftover.size(), "%s", temporary_);
        if (result.outcome == WriteOutcome::Written) result.outcome = WriteOutcome::WriteFailed;
        if (!result.error) result.error = {errno};
    }
    named_ = false;
    Release();
    errno = error;
}

// The temporary name is held for removal by a signal from just before it is
// made until it has been renamed or removed.
void NewFile::Hold() {
    held_ = HoldTemporary(DescriptorOf(folder_), temporary_);
}

void NewFile::Release() {
    ReleaseTemporary(held_);
    held_ = -1;
}

void NewFile::Renamed() {
    named_ = false;
    Release();
}

}  // namespace frame2bmp
