// The file being written on POSIX systems (new_file.h): made without a name
// where the file system allows (the kernel removes it if the run dies),
// otherwise under a temporary name at once, held for removal should a
// signal end the run, and locked for as long as it has that name, so that
// a cleaner can tell it from a dead run's (temporaries_posix.h).
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "parked_file.h"
#include "platform/files_posix.h"
#include "platform/flush_group.h"
#include "platform/new_file.h"
#include "platform/protections_posix.h"
#include "platform/temporaries_posix.h"
#include "platform/temporary_name.h"
#include "platform/write_all_posix.h"

namespace frame2bmp {
namespace {

// Seeded by a clock and the process: a temporary name made with O_EXCL, or
// by a link, never takes an existing one, so it need only seldom meet one.
// Seeded only when a temporary name is wanted: a new output made unnamed
// needs none, and getpid is a system call.
RandomSuffixes Suffixes() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return RandomSuffixes(static_cast<std::uint64_t>(now.tv_nsec) ^ static_cast<std::uint64_t>(getpid()) << 32 ^
                          static_cast<std::uint64_t>(now.tv_sec));
}

// One generator a thread, seeded once: a batch names many temporaries.
RandomSuffixes& ThreadSuffixes() {
    thread_local std::optional<RandomSuffixes> suffixes;
    if (!suffixes) suffixes.emplace(Suffixes());
    return *suffixes;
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

// Whether the kernel links a file by its descriptor alone (AT_EMPTY_PATH),
// which spares the walk through /proc/self/fd: Linux 6.10 and later do for
// a file the caller opened, older kernels only with CAP_DAC_READ_SEARCH
// (ENOENT otherwise). Learned by the run's first link: -1 until then.
std::atomic<int> linksByDescriptor{-1};

// Gives an unnamed file a name, never taking one that is already there.
// 0, or the error.
int NameUnnamed(int fd, int folder, const char* name) {
    if (linksByDescriptor.load(std::memory_order_relaxed) != 0) {
        if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) {
            linksByDescriptor.store(1, std::memory_order_relaxed);
            return 0;
        }
        if (errno != ENOENT) return errno;
        linksByDescriptor.store(0, std::memory_order_relaxed);
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int Fd(FileHandle file) {
    return static_cast<int>(file);
}

// Marks a file that already has its temporary name as this run's: false
// when it is not, or no longer, the run's to use. Between being made and
// being locked the file is empty and unmarked, and a cleaner may take it
// for a dead run's: it then holds the lock, or has removed the name by the
// time the lock is had. The file goes, and another name is tried. A file
// system without locks leaves the file unmarked (and a cleaner cannot
// prove it dead either).
bool MarkedAsOurs(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
    struct stat made {};
    return fstat(fd, &made) != 0 || made.st_nlink > 0;
}

}  // namespace

// Naming a complete file can still fail for want of room in the folder.
WriteOutcome NamingFailed(int error) {
    return error == ENOSPC || error == EDQUOT || error == EIO ? WriteOutcome::WriteFailed : WriteOutcome::CantCreate;
}

int NameComplete(int folder, const char* temporary, const char* name, bool replace) {
    if (replace) return renameat(folder, temporary, folder, name) == 0 ? 0 : errno;
    if (renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // No RENAME_NOREPLACE here: a second link is just as careful, and the
    // temporary name is removed after it.
    if (linkat(folder, temporary, folder, name, 0) == 0) {
        unlinkat(folder, temporary, 0);
        return 0;
    }
    error = errno;
    if (!LinksUnsupported(error)) return error;
    // Nor hard links (FAT): the name is looked at once more just before a
    // plain rename. A file that appears in between is replaced, a window as
    // small as the Windows program has.
    struct stat atName {};
    if (fstatat(folder, name, &atName, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return renameat(folder, temporary, folder, name) == 0 ? 0 : errno;
}

int FlushNames(int folder, const char* named, int file) {
    const int opened = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0) {
        const int error = fsync(opened) == 0 ? 0 : errno;
        close(opened);
        return error;
    }
    // A folder this user may not read: its file system, through the file
    // just named in it.
    if (file >= 0) return syncfs(file) == 0 ? 0 : errno;
    file = openat(folder, named, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return errno;
    const int error = syncfs(file) == 0 ? 0 : errno;
    close(file);
    return error;
}

bool NewFilesForbidden(const WriteResult& failure) {
    const int error = failure.error.code;
    return error == EACCES || error == EPERM || error == EROFS;
}

NewFile::NewFile(const Folder& folder, const char* name, const OldEntry* replaced, std::uint32_t permissions,
                 bool toPark)
    : folder_(folder), name_(name), replaced_(replaced) {
    const int at = DescriptorOf(folder);
    // A file that replaces a file starts owner-only, until it has the old
    // file's protections.
    const auto mode = static_cast<mode_t>(replaced != nullptr ? 0600 : permissions & 0666);
    signed char& makesUnnamed = folder.Facts().makesUnnamed;
    // A file to be parked takes a temporary name while it waits for its
    // group anyway. Made unnamed, it would also be put on the file system's
    // list of files without a name and taken off it again when linked: two
    // more changes for the group's flush to write out. It is made under its
    // temporary name at once only where the file system is known to make
    // unnamed files: elsewhere nothing is parked (Park).
    if (!toPark || makesUnnamed != 1 || RenamesRefused(folder)) {
        file_ = openat(at, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        error_ = {file_ >= 0 ? 0 : errno};
        if (file_ >= 0) makesUnnamed = 1;
        if (file_ >= 0 || !UnnamedUnsupported(errno)) return;
        makesUnnamed = 0;
    }
    // A temporary name could never be removed again.
    if (RenamesRefused(folder)) {
        error_ = {EPERM};
        return;
    }
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        NextTemporaryName(temporary_, name, ThreadSuffixes());
        const SignalsBlocked blocked;
        Hold();
        file_ = openat(at, temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error_ = {file_ >= 0 ? 0 : errno};
        named_ = file_ >= 0;
        if (named_ && !MarkedAsOurs(Fd(file_))) {
            // A cleaner's now: as good as a name already taken.
            unlinkat(at, temporary_, 0);
            close(Fd(file_));
            file_ = NO_FILE;
            named_ = false;
            error_ = {EEXIST};
        }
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
    return {WriteAll(Fd(file_), blocks) && (!durable || fdatasync(Fd(file_)) == 0) ? 0 : errno};
}

WriteResult NewFile::Fail(WriteOutcome outcome, SystemError error) {
    result_ = FailedWrite(outcome, error);
    Discard(result_);
    return result_;
}

WriteResult NewFile::Commit(NameRule naming, bool namesDurable) {
    if (!named_ && naming == NameRule::NoReplace) return LinkUnnamed(namesDurable);
    // A rename needs a temporary name first.
    for (int attempt = 0; !named_; ++attempt) {
        const SystemError error = NameTemporarily();
        if (error && (error.code != EEXIST || attempt + 1 == TEMPORARY_NAME_TRIES)) {
            return Fail(NamingFailed(error.code), error);
        }
    }
    // With its names flushed too, the data was flushed first, so that no
    // delayed write error can wait for the close; otherwise the close comes
    // first, so that such an error keeps the file from its name.
    if (!namesDurable) {
        if (const int closed = CloseKeepingLock(); closed != 0) return Fail(WriteOutcome::WriteFailed, {closed});
    }
    const int at = DescriptorOf(folder_);
    const int error = NameComplete(at, temporary_, name_, naming == NameRule::Replace);
    if (error == EEXIST && naming == NameRule::NoReplace) return Fail(WriteOutcome::Taken, {});
    if (error != 0) return Fail(NamingFailed(error), {error});
    Renamed();
    const int synced = namesDurable ? FlushNames(at, name_, Fd(file_)) : 0;
    const int closed = file_ != NO_FILE ? CloseFile() : 0;
    if (!namesDurable || (synced == 0 && closed == 0)) return result_;
    WriteResult failed = FailedWrite(WriteOutcome::WriteFailed, {synced != 0 ? synced : closed});
    failed.named = true;
    return failed;
}

// The unnamed file given its name, only where nothing has it yet, and closed.
WriteResult NewFile::LinkUnnamed(bool namesDurable) {
    const int at = DescriptorOf(folder_);
    const int error = NameUnnamed(Fd(file_), at, name_);
    const FileIdentity written = IdentityOf(Fd(file_));
    const int synced = error == 0 && namesDurable ? FlushNames(at, name_, Fd(file_)) : 0;
    // Delayed write errors (quota, network file systems) surface at close.
    const int closed = CloseFile();
    if (error == EEXIST) return Fail(WriteOutcome::Taken, {});
    if (error != 0) return Fail(NamingFailed(error), {error});
    if (closed == 0 && synced == 0) return result_;
    // Named, but not known to be whole or on disk: a file whose close failed
    // goes again; one whose name could not be flushed stays, told.
    const bool removed = closed != 0 && RemoveIfStill(at, name_, written);
    WriteResult failed = FailedWrite(WriteOutcome::WriteFailed, {closed != 0 ? closed : synced});
    failed.named = !removed;
    return failed;
}

int NewFile::CloseFile() {
    const int closed = close(Fd(file_)) == 0 ? 0 : errno;
    file_ = NO_FILE;
    return closed;
}

// Closes the file, its close's error returned, while a second descriptor
// keeps the lock on its temporary name until the name is gone, where the
// file system makes unnamed files. Elsewhere (FAT and other file systems in
// user space, network file systems) the name is unmarked for the moment
// before its rename, as it is with no descriptor left to open: a file
// system in user space hides a name removed while its file is open
// (.fuse_hidden), and would keep the hidden file should a signal remove the
// name meanwhile.
int NewFile::CloseKeepingLock() {
    const int lock = folder_.Facts().makesUnnamed == 1 ? fcntl(Fd(file_), F_DUPFD_CLOEXEC, 0) : -1;
    const int closed = close(Fd(file_)) == 0 ? 0 : errno;
    file_ = lock >= 0 ? lock : NO_FILE;
    return closed;
}

WriteResult NewFile::Park(FlushGroup& group, NameRule naming, std::size_t tag) {
    // Where files cannot be made unnamed (FAT, many file systems in user
    // space), each is flushed and named alone: FAT through FUSE has been
    // seen to lose the data of a file renamed while a signal ended the run
    // with others of its group still waiting.
    // Nor where names cannot be removed (an append-only folder): a new
    // file's temporary name could never go again.
    if (folder_.Facts().makesUnnamed != 1 || RenamesRefused(folder_)) {
        if (fdatasync(Fd(file_)) != 0) return Fail(WriteOutcome::WriteFailed, {errno});
        return Commit(naming, group.NamesDurable());
    }
    for (int attempt = 0; !named_; ++attempt) {
        const SystemError error = NameTemporarily();
        if (error && (error.code != EEXIST || attempt + 1 == TEMPORARY_NAME_TRIES)) {
            return Fail(NamingFailed(error.code), error);
        }
    }
    // Closed now, so that a delayed write error keeps it from the group;
    // a second descriptor, which the group keeps, holds its lock.
    const int lock = fcntl(Fd(file_), F_DUPFD_CLOEXEC, 0);
    if (lock >= 0) {
        const int closed = close(Fd(file_)) == 0 ? 0 : errno;
        file_ = lock;
        if (closed != 0) return Fail(WriteOutcome::WriteFailed, {closed});
        // Handed over whole: the group names it or removes it, or gives it
        // back.
        ParkedFile parked(folder_, lock, temporary_, held_, name_, naming == NameRule::Replace, tag);
        file_ = NO_FILE;
        named_ = false;
        held_ = -1;
        if (group.Park(parked)) {
            WriteResult waiting;
            waiting.parked = true;
            return waiting;
        }
        parked.GiveBack(file_, held_);
        named_ = true;
    }
    // The group cannot hold it: flushed and named alone.
    if (fdatasync(Fd(file_)) != 0) return Fail(WriteOutcome::WriteFailed, {errno});
    return Commit(naming, group.NamesDurable());
}

// Gives the unnamed file a temporary name, held for removal by a signal.
SystemError NewFile::NameTemporarily() {
    NextTemporaryName(temporary_, name_, ThreadSuffixes());
    // Locked before it has a name: no cleaner ever sees it unmarked.
    flock(Fd(file_), LOCK_EX | LOCK_NB);
    const SignalsBlocked blocked;
    held_ = HoldTemporary(DescriptorOf(folder_), temporary_);
    const int error = NameUnnamed(Fd(file_), DescriptorOf(folder_), temporary_);
    named_ = error == 0;
    if (!named_) Release();
    return {error};
}

void NewFile::Discard(WriteResult& result) {
    const int error = errno;
    // Closed first, so that a file system in user space does not hide the
    // name as that of an open file; a cleaner that takes its lock between
    // the two calls only removes it first.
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
