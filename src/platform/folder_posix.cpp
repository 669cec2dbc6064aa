// A folder, opened once from its path and kept open for the later files of
// the same run in it; every later step goes through its descriptor.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/new_file.h"

namespace frame2bmp {
namespace {

// The folders a thread opened last, kept open for the files that follow in
// the same folder: a batch opens each folder once, not once a file. A folder
// is resolved from its path when it is first opened, and the run keeps to
// what it found then, as it does within one file.
//
// Only folders whose paths are shorter than KEPT_PATH are kept, so that the
// list is small: it sits in every thread's own memory, which the system
// clears for each thread started, and a run of one frame pays a page fault
// for each page of it touched. A longer path's folder is opened for each
// file, as safely.
constexpr std::size_t KEPT_PATH = 512;

struct KeptFolder {
    char path[KEPT_PATH];
    int fd = -1;
    int users = 0;  // Folder objects holding it now
    unsigned long lastUse = 0;
    FolderFacts facts;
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
            facts_ = &kept.facts;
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
    if (fd < 0 || free == nullptr || nameStart >= KEPT_PATH) return;
    if (free->fd >= 0) close(free->fd);
    std::memcpy(free->path, folderPath, std::strlen(folderPath) + 1);
    free->fd = fd;
    free->users = 1;
    free->lastUse = ++keptFolders.uses;
    free->facts = {};
    kept_ = static_cast<int>(free - keptFolders.folders);
    facts_ = &free->facts;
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

bool RefusesRenames(int folder) {
    struct statx status {};
    if (statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) == 0) {
        constexpr std::uint64_t fixed = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
        return (status.stx_attributes & status.stx_attributes_mask & fixed) != 0;
    }
    // statx refused (a filter on system calls answers EPERM, an old kernel
    // ENOSYS): the flags themselves, through the folder opened for reading,
    // so that no name is made where it could never be removed.
    const int opened = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return false;
    int flags = 0;
    const bool read = ioctl(opened, FS_IOC_GETFLAGS, &flags) == 0;
    close(opened);
    return read && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Read once a folder in a run: an attribute set on it during the run is
// met by the rename it refuses, whose temporary name is then told as left
// behind.
SystemError RenamesRefused(const Folder& folder) {
    FolderFacts& facts = folder.Facts();
    if (facts.renamesRefused < 0) facts.renamesRefused = RefusesRenames(DescriptorOf(folder)) ? 1 : 0;
    return {facts.renamesRefused != 0 ? EPERM : 0};
}

}  // namespace frame2bmp
