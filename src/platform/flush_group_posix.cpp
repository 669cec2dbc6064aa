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
#include <string_view>

#include "platform/files_posix.h"
#include "platform/flush_group.h"
#include "platform/new_file.h"
#include "platform/temporaries_posix.h"

namespace frame2bmp {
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

ParkedFile::ParkedFile(const Folder& folder, int file, const char* temporary, int held, const char* name, bool replace,
                       std::size_t tag)
    : from_(&folder), at_(DescriptorOf(folder)), file_(file), held_(held), replace_(replace), tag_(tag) {
    std::snprintf(temporary_, sizeof temporary_, "%s", temporary);
    std::snprintf(name_, sizeof name_, "%s", name);
}

ParkedFile& ParkedFile::operator=(ParkedFile&& other) noexcept {
    if (this == &other) return *this;
    Discard();
    from_ = other.from_;
    at_ = other.at_;
    file_ = other.file_;
    held_ = other.held_;
    replace_ = other.replace_;
    tag_ = other.tag_;
    std::memcpy(temporary_, other.temporary_, sizeof temporary_);
    std::memcpy(name_, other.name_, sizeof name_);
    other.file_ = -1;
    other.held_ = -1;
    return *this;
}

void ParkedFile::HoldThrough(int at) {
    const SignalsBlocked blocked;
    ReleaseTemporary(held_);
    held_ = HoldTemporary(at, temporary_);
    at_ = at;
    from_ = nullptr;
}

WriteResult ParkedFile::Name(int flushed) {
    WriteResult result;
    const int error = flushed != 0 ? flushed : NameComplete(at_, temporary_, name_, replace_);
    if (error != 0) {
        result.outcome = error == EEXIST && !replace_ ? WriteOutcome::Taken
                         : flushed != 0               ? WriteOutcome::WriteFailed
                                                      : NamingFailed(error);
        if (result.outcome != WriteOutcome::Taken) result.error = {error};
        if (unlinkat(at_, temporary_, 0) != 0 && errno != ENOENT) {
            std::snprintf(result.leftover.data(), result.leftover.size(), "%s", temporary_);
        }
    }
    // Its lock and its hold for a signal go after its temporary name.
    close(file_);
    ReleaseTemporary(held_);
    file_ = -1;
    held_ = -1;
    return result;
}

void ParkedFile::Discard() {
    if (file_ < 0) return;
    unlinkat(at_, temporary_, 0);
    close(file_);
    ReleaseTemporary(held_);
    file_ = -1;
    held_ = -1;
}

void ParkedFile::GiveBack(FileHandle& file, int& held) {
    file = file_;
    held = held_;
    file_ = -1;
    held_ = -1;
}

FlushGroup::FlushGroup(std::size_t capacity, bool namesDurable) : namesDurable_(namesDurable) {
    capacity = capacity == 0 ? 1 : capacity;
    // The results' pages are never mapped until written: a group that parks
    // few files costs few. A file of another folder flushes the group as it
    // parks: two flushes' results may wait at once.
    if (parked.Make(capacity) && finished_.MakeUnwritten(2 * capacity)) capacity_ = capacity;
}

FlushGroup::~FlushGroup() {
    // Unflushed: removed, never named, while the group's descriptor of
    // their folder is still open.
    for (std::size_t i = 0; i < count_; ++i) parked[i].Discard();
    count_ = 0;
    Reset();
}

bool FlushGroup::Due() const {
    return count_ > 0 && (count_ >= capacity_ || NowNs() - firstParkedNs_ >= HOLD_LIMIT_NS);
}

bool FlushGroup::Fits(const Folder& from) const {
    return from.Handle() == parkedThrough && from.Path().size() < sizeof folderPath &&
           from.Path() == std::string_view(folderPath);
}

// The group's own descriptor of `from`, where its files' names are held;
// NO_FILE when none can be had.
FileHandle FlushGroup::Ready(const Folder& from) {
    if (folder != NO_FILE && Fits(from)) return folder;
    if (from.Path().size() >= sizeof folderPath) return NO_FILE;
    Reset();
    // The group's own descriptor: the one parked through may be closed
    // before the group is flushed (a thread keeps only two folders).
    folder = fcntl(DescriptorOf(from), F_DUPFD_CLOEXEC, 0);
    if (folder < 0) {
        folder = NO_FILE;
        return NO_FILE;
    }
    parkedThrough = from.Handle();
    std::memcpy(folderPath, from.Path().data(), from.Path().size());
    folderPath[from.Path().size()] = '\0';
    return folder;
}

bool FlushGroup::Park(ParkedFile& file) {
    if (capacity_ == 0) return false;
    // A full group, or one of another folder, is flushed first: the group
    // never holds more than it has room for, whoever forgot to flush it.
    if (count_ >= capacity_ || (count_ > 0 && !Fits(file.From()))) Flush();
    const FileHandle at = Ready(file.From());
    if (at == NO_FILE) return false;
    if (count_ == 0) firstParkedNs_ = NowNs();
    file.HoldThrough(Fd(at));
    parked[count_++] = static_cast<ParkedFile&&>(file);
    return true;
}

void FlushGroup::Flush() {
    if (count_ == 0) return;
    // Every parked file's data, with one commit of the file system's log.
    // Each file was closed once when it was parked, so that a delayed write
    // error kept it from the group; what stays open of it is its lock.
    int flushed = syncfs(parked[0].File()) == 0 ? 0 : errno;
    const char* lastNamed = nullptr;
    for (std::size_t i = 0; i < count_; ++i) {
        const std::size_t tag = parked[i].Tag();
        Named& named = finished_[finishedCount_++];
        named.tag = tag;
        named.result = parked[i].Name(flushed);
        if (named.result.outcome == WriteOutcome::Written) lastNamed = parked[i].Output();
    }
    // The names themselves, where asked: a failure leaves the bitmaps named,
    // but not known to be on disk, and says so.
    if (namesDurable_ && lastNamed != nullptr) flushed = FlushNames(Fd(folder), lastNamed);
    if (flushed != 0) {
        for (std::size_t i = finishedCount_ - count_; i < finishedCount_; ++i) {
            WriteResult& result = finished_[i].result;
            if (result.outcome != WriteOutcome::Written) continue;
            result.outcome = WriteOutcome::WriteFailed;
            result.error = {flushed};
            result.named = true;
        }
    }
    count_ = 0;
    Reset();
}

void FlushGroup::Reset() {
    if (folder != NO_FILE) close(Fd(folder));
    folder = NO_FILE;
    parkedThrough = NO_FILE;
    folderPath[0] = '\0';
}

}  // namespace frame2bmp
