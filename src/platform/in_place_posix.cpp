// Writing into an entry that already stands at the name: a FIFO or a device
// as a stream, and, as the last resort, the very file asked about.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files_posix.h"
#include "platform/new_file.h"
#include "platform/temporaries_posix.h"
#include "platform/write_all_posix.h"

namespace frame2bmp {
namespace {

bool IsStream(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

}  // namespace

WriteResult WriteToStream(const Folder& folder, const char* name, Blocks blocks) {
    // O_NONBLOCK: a FIFO with nobody reading it fails to open (ENXIO)
    // instead of holding the run forever.
    const int fd = openat(DescriptorOf(folder), name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FailedWrite(WriteOutcome::CantCreate, {errno});
    struct stat opened {};
    const int flags = fcntl(fd, F_GETFL);
    // Writes must wait for room, not fail for want of it.
    if (fstat(fd, &opened) != 0 || !IsStream(opened.st_mode) || flags == -1 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int error = errno;
        close(fd);
        return FailedWrite(WriteOutcome::CantCreate, {IsStream(opened.st_mode) ? error : 0});
    }
    if (!WriteAll(fd, blocks)) {
        const int error = errno;
        close(fd);
        return FailedWrite(WriteOutcome::WriteFailed, {error});
    }
    return close(fd) == 0 ? WriteResult{} : FailedWrite(WriteOutcome::WriteFailed, {errno});
}

// On failure the file is emptied, and its old content is lost.
WriteResult WriteInPlace(const Folder& folder, const char* name, Blocks blocks, const Replacing& replacing,
                         bool durable) {
    if (replacing.askedAbout == replacing.frame) return FailedWrite(WriteOutcome::CantCreate, {});
    const int at = DescriptorOf(folder);
    // Opened without truncating: nothing changes until it is known to be the
    // file asked about.
    const int fd = openat(at, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FailedWrite(WriteOutcome::CantCreate, {errno});
    struct stat opened {};
    const FileIdentity identity = fstat(fd, &opened) == 0 ? IdentityOf(opened) : FileIdentity{};
    if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1 || identity != replacing.askedAbout) {
        close(fd);
        return FailedWrite(WriteOutcome::CantCreate, {});
    }
    bool ok = false;
    int error = 0;
    {
        // A signal that ends the run waits from the cut to the last byte,
        // which would otherwise leave the name neither the old content nor
        // the new. (SIGKILL cannot be made to wait.)
        const SignalsBlocked blocked;
        // Flushed with --sync: the data, and the new size with it (a
        // change of size is what fdatasync writes out with the data).
        ok = ftruncate(fd, 0) == 0 && WriteAll(fd, blocks) && (!durable || fdatasync(fd) == 0);
        error = ok ? 0 : errno;
        if (!ok) {
            // Whatever part of the bitmap went in is cut off again; the name
            // is removed below all the same, should the cut fail too.
            [[maybe_unused]] const int cut = ftruncate(fd, 0);
        }
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return {};
    RemoveIfStill(at, name, identity);
    return FailedWrite(WriteOutcome::WriteFailed, {error});
}

}  // namespace frame2bmp
