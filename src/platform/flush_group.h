// Files written and waiting to take their names together, so that one flush
// puts a whole group's data on disk before any of them is named. A flush is
// the dearest step of a durable write (the file system's log and the disk's
// cache are written out); paid once for a group, it costs little more than
// for one file.
//
// A parked file is complete, under a hidden temporary name beside its
// output, held for removal by a signal as any temporary name is, and open:
// its descriptor holds the run's lock on it (temporaries.h), so that no
// cleaner takes it for a dead run's while it waits. Flush():
//
//   parked --(the file system's data flushed)--> named, one by one, each
//      |                                         as its own write asked:
//      |                                         over the old file, or only
//      |                                         where nothing stands
//      +--(the flush fails)--> discarded: WriteFailed, the old file stays
//
// then, where the names must be on disk too, a second flush. What became of
// each file waits in Finished() until the owner takes it. Whatever is still
// parked when the group goes is discarded: no file takes a name unflushed.
//
// A group holds the files of one folder: a file of another folder flushes
// the group first. One thread uses a group at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/files.h"
#include "platform/owned_array.h"

namespace frame2bmp {

class FlushGroup {
public:
    // What became of one parked file, by the tag it was parked with.
    struct Named {
        std::size_t tag = 0;
        WriteResult result;
    };

    // How long a group may hold a written file back from its name: a slow
    // frame source must not delay the names of the bitmaps already written.
    static constexpr std::uint64_t HOLD_LIMIT_NS = 200'000'000;

    // At most `capacity` files (at least one); `namesDurable`: the names too
    // are flushed once taken. Without memory for its files, a group holds
    // none: Park refuses, and files are flushed one by one.
    FlushGroup(std::size_t capacity, bool namesDurable);
    ~FlushGroup();
    FlushGroup(const FlushGroup&) = delete;
    FlushGroup& operator=(const FlushGroup&) = delete;

    bool Empty() const { return count_ == 0; }
    bool NamesDurable() const { return namesDurable_; }
    // Full, or holding a file for as long as it may.
    bool Due() const;

    // Flushes and names every parked file; their results join Finished().
    void Flush();

    std::span<const Named> Finished() const { return {finished_.Data(), finishedCount_}; }
    void ClearFinished() { finishedCount_ = 0; }

    // For the system's NewFile. Whether a file of `folder` may join.
    bool Fits(const Folder& folder) const;
    // The group's own descriptor of `folder`, where the next file's
    // temporary name is to be held (Fits first); NO_FILE when none can be
    // had, and then Park refuses.
    FileHandle Ready(const Folder& folder);
    // Takes a complete file named `temporary` in `folder`, to be named
    // `name`; `file` is its descriptor, which holds the run's lock on it
    // (closed by the group once the file is named or removed), `held` its
    // slot among the temporaries a signal removes, held through Ready's
    // descriptor. False, with nothing taken, when the group cannot hold it
    // (no room, no descriptor for the folder): the file goes alone.
    bool Park(const Folder& folder, FileHandle file, const char* temporary, int held, const char* name, bool replace,
              std::size_t tag);

    // A parked file, as each system keeps it.
    struct Parked;

private:
    void Finish(const Parked& parked, const WriteResult& result);
    void Reset();

    OwnedArray<Parked> parked_;
    OwnedArray<Named> finished_;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
    std::size_t finishedCount_ = 0;
    bool namesDurable_ = false;
    // The folder of the parked files, as a descriptor of the group's own,
    // and the path and descriptor it was parked through.
    FileHandle folder_ = NO_FILE;
    FileHandle parkedThrough_ = NO_FILE;
    char folderPath_[512] = "";
    std::uint64_t firstParkedNs_ = 0;
};

}  // namespace frame2bmp
