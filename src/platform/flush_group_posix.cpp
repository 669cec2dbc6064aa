// A group of parked files on POSIX systems (flush_group.h). The flush is
// syncfs: one call writes out every dirty file of the file system and
// commits its log once, where an fdatasync a file would commit it once a
// file (and needs each file held open until then).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/files_posix.h"
#include "platform/flush_group.h"
#include "platform/new_file.h"
#include "platform/temporaries_posix.h"

namespace frame2bmp {

struct FlushGroup::Parked {
    std::size_t tag;
    int file;  // open until the file is named or removed: the run's lock
    int held;
    bool replace;
    char temporary[NAME_MAX + 1];
    char name[NAME_MAX + 1];
};

namespace {

std::uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

int Fd(FileHandle handle) {
    return static_cast<int>(handle);
}

}  // namespace

FlushGroup::FlushGroup(std::size_t capacity, bool namesDurable) : namesDurable_(namesDurable) {
    capacity = capacity == 0 ? 1 : capacity;
    // Pages never written are never mapped: a group that parks few files
    // costs few.
    // A file of another folder flushes the group as it parks: two flushes'
    // results may wait at once.
    if (parked_.MakeUnwritten(capacity) && finished_.MakeUnwritten(2 * capacity)) capacity_ = capacity;
}

FlushGroup::~FlushGroup() {
    // Unflushed: removed, never named.
    for (std::size_t i = 0; i < count_; ++i) {
        unlinkat(Fd(folder_), parked_[i].temporary, 0);
        close(parked_[i].file);
        ReleaseTemporary(parked_[i].held);
    }
    count_ = 0;
    Reset();
}

bool FlushGroup::Due() const {
    return count_ > 0 && (count_ >= capacity_ || NowNs() - firstParkedNs_ >= HOLD_LIMIT_NS);
}

bool FlushGroup::Fits(const Folder& folder) const {
    if (count_ == 0) return capacity_ > 0;
    return count_ < capacity_ && folder.Handle() == parkedThrough_ && folder.Path().size() < sizeof folderPath_ &&
           folder.Path() == std::string_view(folderPath_);
}

FileHandle FlushGroup::Ready(const Folder& folder) {
    if (count_ > 0) return Fits(folder) ? folder_ : NO_FILE;
    if (capacity_ == 0 || folder.Path().size() >= sizeof folderPath_) return NO_FILE;
    if (folder_ != NO_FILE && parkedThrough_ == folder.Handle() && folder.Path() == std::string_view(folderPath_)) {
        return folder_;
    }
    Reset();
    // The group's own descriptor: the one parked through may be closed
    // before the group is flushed (a thread keeps only two folders).
    folder_ = fcntl(DescriptorOf(folder), F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0) {
        folder_ = NO_FILE;
        return NO_FILE;
    }
    parkedThrough_ = folder.Handle();
    std::memcpy(folderPath_, folder.Path().data(), folder.Path().size());
    folderPath_[folder.Path().size()] = '\0';
    return folder_;
}

bool FlushGroup::Park(const Folder& folder, FileHandle file, const char* temporary, int held, const char* name,
                      bool replace, std::size_t tag) {
    if (folder_ == NO_FILE || !Fits(folder) || folder.Handle() != parkedThrough_ ||
        folder.Path() != std::string_view(folderPath_) || std::strlen(temporary) > NAME_MAX ||
        std::strlen(name) > NAME_MAX) {
        return false;
    }
    if (count_ == 0) firstParkedNs_ = NowNs();
    Parked& parked = parked_[count_];
    parked.tag = tag;
    parked.file = Fd(file);
    parked.replace = replace;
    parked.held = held;
    std::memcpy(parked.temporary, temporary, std::strlen(temporary) + 1);
    std::memcpy(parked.name, name, std::strlen(name) + 1);
    ++count_;
    return true;
}

void FlushGroup::Finish(const Parked& parked, const WriteResult& result) {
    Named& named = finished_[finishedCount_++];
    named.tag = parked.tag;
    named.result = result;
}

namespace {

// A parked file named once its group's data was flushed (`flushed`: the
// flush's error, 0 when it succeeded), or removed; its lock and its hold for
// a signal go after its temporary name.
WriteResult NameParked(int folder, const FlushGroup::Parked& parked, int flushed) {
    WriteResult result;
    const int error = flushed != 0 ? flushed : NameComplete(folder, parked.temporary, parked.name, parked.replace);
    if (error != 0) {
        result.outcome = error == EEXIST && !parked.replace ? WriteOutcome::Taken
                         : flushed != 0                     ? WriteOutcome::WriteFailed
                                                            : NamingFailed(error);
        if (result.outcome != WriteOutcome::Taken) result.error = {error};
        if (unlinkat(folder, parked.temporary, 0) != 0 && errno != ENOENT) {
            std::snprintf(result.leftover.data(), result.leftover.size(), "%s", parked.temporary);
        }
    }
    close(parked.file);
    ReleaseTemporary(parked.held);
    return result;
}

}  // namespace

void FlushGroup::Flush() {
    if (count_ == 0) return;
    const int folder = Fd(folder_);
    // Every parked file's data, with one commit of the file system's log.
    // Each file was closed once when it was parked, so that a delayed write
    // error kept it from the group; what stays open of it is its lock.
    int flushed = syncfs(parked_[0].file) == 0 ? 0 : errno;
    const char* lastNamed = nullptr;
    for (std::size_t i = 0; i < count_; ++i) {
        const Parked& parked = parked_[i];
        const WriteResult result = NameParked(folder, parked, flushed);
        if (result.outcome == WriteOutcome::Written) lastNamed = parked.name;
        Finish(parked, result);
    }
    // The names themselves, where asked: a failure leaves the bitmaps named,
    // but not known to be on disk, and says so.
    if (namesDurable_ && lastNamed != nullptr) flushed = FlushNames(folder, lastNamed);
    if (flushed != 0) {
        for (std::size_t i = finishedCount_ - count_; i < finishedCount_; ++i) {
            WriteResult& result = finished_[i].result;
            if (result.outcome != WriteOutcome::Written) continue;
            result.outcome = WriteOutcome::WriteFailed;
            result.error = {flushed};
        }
    }
    count_ = 0;
    Reset();
}

void FlushGroup::Reset() {
    if (folder_ != NO_FILE) close(Fd(folder_));
    folder_ = NO_FILE;
    parkedThrough_ = NO_FILE;
    folderPath_[0] = '\0';
}

}  // namespace frame2bmp
