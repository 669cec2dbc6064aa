// Files written and waiting to take their names together, so that one flush
// puts a whole group's data on disk before any of them is named. A flush is
// the dearest step of a durable write (the file system's log and the disk's
// cache are written out); paid once for a group, it costs little more than
// for one file.
//
// A parked file (ParkedFile, in each system's parked_file.h) is complete,
// under a hidden temporary name beside its output, held for removal by a
// signal as any temporary name is, and open: its descriptor holds the run's
// lock on it, so that no cleaner takes it for a dead run's while it waits.
// Flush():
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

#include "flush_group_fields.h"
#include "platform/files.h"
#include "platform/owned_array.h"

namespace frame2bmp {

// The files a thread parks at most in its group: a flush for 32 files
// costs a few percent more than for 64 (a file's write is dearer than its
// share of the flush by then), and keeps the lines of a batch flowing.
inline constexpr std::size_t GROUP_FILES = 32;

class FlushGroup : private FlushGroupFields {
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

    // Takes `file` (moved from it) to flush it with the others and name it;
    // a file of another folder flushes the group first. False, `file` still
    // the caller's, when the group cannot hold it (no room, no descriptor
    // of its own for the folder): the file goes alone.
    bool Park(ParkedFile& file);

    // Flushes and names every parked file; their results join Finished().
    void Flush();

    std::span<const Named> Finished() const { return {finished_.Data(), finishedCount_}; }
    void ClearFinished() { finishedCount_ = 0; }

private:
    bool Fits(const Folder& folder) const;
    FileHandle Ready(const Folder& folder);
    void Reset();

    OwnedArray<Named> finished_;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
    std::size_t finishedCount_ = 0;
    bool namesDurable_ = false;
    std::uint64_t firstParkedNs_ = 0;
};

}  // namespace frame2bmp
