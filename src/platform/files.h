// Whole-file reads, and whole-file writes that never leave a torn file: a
// new file gets its name only once it is complete, and an old one is
// replaced by renaming a complete new file over it. Every step goes through
// one folder, opened once: whatever is renamed or swapped on the way to it
// meanwhile, a file lands in the folder that was opened, or nowhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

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
    bool Known() const { return *this != FileIdentity{}; }
};

// What a run learns of a folder once and keeps while it holds the folder
// open, rather than ask the system again for each file written there: -1
// until asked, then 0 or 1.
struct FolderFacts {
    // Its append-only or immutable attribute: names there cannot be removed
    // or replaced.
    signed char renamesRefused = -1;
    // Its file system makes files without a name (O_TMPFILE).
    signed char makesUnnamed = -1;
};

// The folder that holds a path's last name, opened once and held open until
// the object goes. `path` must outlive it.
class Folder {
public:
    explicit Folder(const char* path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool IsOpen() const { return handle_ != NO_FILE; }
    FileHandle Handle() const { return handle_; }
    // The folder's part of the path as given, up to and including its last
    // separator; empty for the current folder.
    std::string_view Path() const { return path_; }
    // The path's last name, the part after Path().
    const char* Name() const { return name_; }

    // Where `path`'s last name begins, by this system's separators.
    static std::size_t NameStart(std::string_view path);

    // Kept with the folder while it stays open, for the later files of the
    // run in it.
    FolderFacts& Facts() const { return *facts_; }

private:
    FileHandle handle_ = NO_FILE;
    std::string_view path_;
    const char* name_ = nullptr;
    // Where the system keeps folders a thread opened for later files of the
    // same run: which one this is, or -1 when it is this object's own.
    int kept_ = -1;
    mutable FolderFacts ownFacts_;
    FolderFacts* facts_ = &ownFacts_;
};

// The error the system gave for a step that failed: errno on POSIX
// systems, GetLastError on Windows; 0 when there is none to tell.
struct SystemError {
    int code = 0;

    bool operator==(const SystemError&) const = default;
    explicit operator bool() const { return code != 0; }
};

// The error the calling thread's last failed system call left.
SystemError LastError();

// The system's own codes for what the program finds out itself, so that a
// SystemError always holds a code of the system it runs on: ENAMETOOLONG,
// EISDIR and EEXIST on POSIX systems; ERROR_FILENAME_EXCED_RANGE,
// ERROR_DIRECTORY and ERROR_FILE_EXISTS on Windows.
extern const SystemError NAME_TOO_LONG;  // a path longer than the program opens
extern const SystemError IS_A_FOLDER;    // a folder where a file must be
extern const SystemError NAME_TAKEN;     // something has the name

// An input file open for reading: what it is, how long it is when that is
// known (a regular file), and the permissions a file made from it starts
// with (its read and write bits on POSIX systems).
struct InputFile {
    FileHandle handle = NO_FILE;
    FileIdentity identity;
    std::int64_t size = -1;  // -1: a stream (a pipe, a FIFO, a device)
    bool terminal = false;   // a terminal, where a frame is never typed
    std::uint32_t permissions = 0666;
};

// Opens the existing file `name` in `folder` for reading. A directory does
// not open as a file, and a FIFO or a device without a writer does not hold
// the open: its reads then find the end at once. On failure `handle` is
// NO_FILE and `error` says why.
InputFile OpenForReading(const Folder& folder, const char* name, SystemError& error);

// What an already open file (standard input) is, as OpenForReading tells it.
InputFile DescribeInput(FileHandle file);

// What a read of a block delivered: `size` bytes, fewer than asked when the
// file ended (error 0) or a read failed (its error).
struct ReadResult {
    std::size_t size = 0;
    SystemError error;
};

// Reads `block.size()` bytes, or as many as arrive before the end.
ReadResult ReadBlock(FileHandle file, std::span<std::uint8_t> block);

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
    // A regular file's length; -1 for anything else, or where the system
    // does not tell it here.
    std::int64_t size = -1;
};

// What stands at `name` in `folder`, looked at without opening it or
// following a link.
Entry LookAt(const Folder& folder, const char* name);

using Blocks = std::initializer_list<std::span<const std::uint8_t>>;

enum class WriteOutcome {
    Written,      // the whole file stands at the name
    CantCreate,   // no file could be made there; nothing at the name changed
    WriteFailed,  // writing, flushing or closing failed; nothing at the name changed
    Taken,        // something took the name meanwhile; it was left alone
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Written;
    // Written, and waiting in a FlushGroup to be flushed and named with
    // others: the group tells what became of it.
    bool parked = false;
    // The system's error behind a failure.
    SystemError error;
    // A failure after the file took its name, which it keeps (its name
    // could not be flushed to disk, or the file not removed again).
    bool named = false;
    // A temporary file that could not be removed again, by its name in the
    // folder; empty when nothing was left behind.
    std::array<char, 256> leftover{};
};

class FlushGroup;

// What must be on disk, and when. A power cut keeps what the disk holds:
// a name whose file's data never reached it holds an empty or short file
// afterwards, on the common file systems. So a replacement always flushes
// the new file's data before it takes the old one's name; a new output does
// so only when asked (`data`).
struct Durability {
    bool data = false;   // a new output's data on disk before it takes its name
    bool names = false;  // the name on disk too, once taken
    // Set: a file whose data must be flushed is parked here, to be flushed
    // with the others and named by the group, instead of alone and at once.
    FlushGroup* group = nullptr;
    std::size_t tag = 0;  // how the group's results name this file
};

// Makes a new file `name` in `folder`, where nothing stood, holding the
// blocks in order, with `permissions` less the umask. It is written without
// a name (or under a temporary one beside it) and given its name only when
// complete, never replacing what has appeared there since: then the outcome
// is Taken.
WriteResult CreateWholeFile(const Folder& folder, const char* name, Blocks blocks, std::uint32_t permissions,
                            const Durability& durability = {});

// What a replacement must know about the files involved.
struct Replacing {
    // The entry that was looked at and asked about: only that file is ever
    // written in place.
    FileIdentity askedAbout;
    // The frame the blocks were made from: never written in place (it may
    // be the user's only copy).
    FileIdentity frame;
    // The permissions of a new file that has no old file's to keep, where
    // what stood at the name was a link: those of a new output.
    std::uint32_t permissions = 0666;
    // The name was looked at and found taken. Unset (replacing whatever
    // stands there, unseen), a free name is taken only while it is free.
    bool lookedAt = true;
};

// Replaces what stands at `name` in `folder` with a file holding the
// blocks: a complete new file is renamed over it, so that the name holds the
// old entry or the new file at every moment, and a link there is replaced,
// never written through. The new file keeps an old file's permissions,
// extended attributes (not the system's security labels) and access control
// list, and its owner and group where the process may set them, all given
// before its first byte. A regular file this user may not write is refused
// (CantCreate). Where the system tells that another entry than the one asked
// about stands at the name by now, it is left alone (Taken). A FIFO or a
// device is written in place and never removed. Where no file can be made
// beside it (a folder this user may not write), the file asked about is
// written in place when it is still that file, has no other link and is not
// the frame; on failure it is emptied. The new file's data is on disk before
// it takes the name (Durability::data is implied). The rules are in
// replace.cpp, the same for every system.
WriteResult ReplaceWholeFile(const Folder& folder, const char* name, Blocks blocks, const Replacing& replacing,
                             const Durability& durability = {});

}  // namespace frame2bmp
