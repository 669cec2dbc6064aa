// Whole-file reads, and whole-file writes that never leave a torn file: a
// new file gets its name only once it is complete, and an old one is
// replaced by renaming a complete new file over it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace frame2bmp {

// A POSIX file descriptor, or a Windows HANDLE held as an integer
// (INVALID_HANDLE_VALUE is -1 too).
using FileHandle = std::intptr_t;
inline constexpr FileHandle NO_FILE = -1;

// Which file a name or a handle leads to, whatever its names: the device and
// inode on POSIX systems, the volume serial number and file index on
// Windows. All zero when it could not be learnt.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    bool operator==(const FileIdentity&) const = default;
};

// Opens an existing file for reading, and tells which file it is. A
// directory does not open as a file.
FileHandle OpenForReading(const char* path, FileIdentity& identity);

// Reads exactly `block.size()` bytes; false when fewer arrive.
bool ReadBlock(FileHandle file, std::span<std::uint8_t> block);

void CloseFile(FileHandle file);

enum class EntryKind {
    None,       // nothing has the name
    Directory,  // a directory, which no file may replace
    Other,      // anything else: a file of any mode, readable or not, a
                // symbolic link (even one that leads nowhere), a FIFO, a device
};

struct Entry {
    EntryKind kind = EntryKind::None;
    FileIdentity identity;  // of the entry itself, a link not followed
};

// What stands at `path` itself, looked at without opening it or following
// a link.
Entry LookAt(const char* path);

using Blocks = std::initializer_list<std::span<const std::uint8_t>>;

enum class WriteOutcome {
    Written,      // the whole file stands at the path
    CantCreate,   // no file could be made there; nothing at the path changed
    WriteFailed,  // writing, flushing or closing failed; nothing at the path changed
    Taken,        // something took the name meanwhile; it was left alone
};

// Makes a new file at `path`, where nothing stood, holding the blocks in
// order. It is written without a name (or under a temporary one beside it)
// and given its name only when complete, never replacing what has appeared
// there since: then the outcome is Taken.
WriteOutcome CreateWholeFile(const char* path, Blocks blocks);

// Replaces what stands at `path` with a file holding the blocks: a complete
// new file is renamed over it, so that the name holds the old entry or the
// new file at every moment, and a link there is replaced, never written
// through. The new file keeps an old file's permissions, and its owner and
// group where the process may set them. A regular file this user may not
// write is refused (CantCreate). A FIFO or a device is written in place and
// never removed. Where no file can be made beside it (a folder this user may
// not write), a writable file is written in place and, on failure, emptied.
// `durable`: the new file is flushed to disk before it takes the name, for
// when the old file is the user's only copy of the data.
WriteOutcome ReplaceWholeFile(const char* path, Blocks blocks, bool durable);

}  // namespace frame2bmp
