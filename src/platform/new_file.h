// The file being written, and what stood at its name before, as each system
// provides them. The rules for using them (what may be replaced, when a
// file is written in place, when the frame is flushed to disk) are in
// replace.cpp, written once for every system.
//
// A NewFile's states, as git's tempfile draws them:
//
//   NewFile(folder, name, replaced, permissions, toPark)
//     |
//     v
//   made  <-- Protect(), Write()
//     |     unnamed where the system allows (on POSIX systems, unless it is
//     |     bound for a flush group in a folder known to make unnamed
//     |     files), else under a hidden temporary name beside the output
//     |     that goes should the run end first (held for a signal's handler
//     |     on POSIX systems; on Windows marked to go with its last handle)
//     |
//     +-- Commit(NoReplace) -----> named: the whole file has the name, taken
//     |   Commit(Replace)          only if still free (else Taken), or over
//     |                            whatever stands there
//     |
//     +-- Park(group) -----------> parked: the group flushes it with others,
//     |                            then names it (flush_group.h)
//     |
//     +-- Fail(), a failed ------> discarded: the file and any temporary
//         Commit, the destructor   name are gone
//
// A made file never has the output's name until it is complete, and a
// temporary name that cannot be removed again is told in the result
// (leftover), never kept silently.
#pragma once

#include <cstdint>

#include "old_entry_fields.h"
#include "path_limits.h"
#include "platform/files.h"

namespace frame2bmp {

inline WriteResult FailedWrite(WriteOutcome outcome, SystemError error) {
    WriteResult result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

// What stood at a name when its replacement began, looked at once. On
// POSIX systems the entry itself stays open (O_PATH, a link not followed):
// its protections are read from that very entry, never from a path that
// may lead elsewhere by then. Windows renames over no file that is held
// open: there a file's identity and protections are read from the file, in
// the folder, as it is looked at, and the file is let go at once. What each system keeps of a file, in its own
// types, are the OldEntryFields of its old_entry_fields.h; each system's
// constructor is in its old_entry_*.cpp.
class OldEntry : public OldEntryFields {
public:
    enum class Kind {
        None,    // nothing has the name
        File,    // a regular file that this user may write
        Stream,  // a FIFO or a device: written in place, never removed
        Other,   // anything else (a link, a file of no kind written here)
    };

    OldEntry(const Folder& folder, const char* name);
    ~OldEntry();
    OldEntry(const OldEntry&) = delete;
    OldEntry& operator=(const OldEntry&) = delete;

    Kind kind = Kind::None;
    // Why the name may not be replaced at all (it could not be looked at,
    // it is a directory, a file its owner made read-only; on Windows, a
    // file whose protections could not be read); 0 otherwise.
    SystemError refusal;
    // Of the entry itself; unknown where the system does not tell it here.
    FileIdentity identity;
    // The entry held open (POSIX), or NO_FILE; and where it was looked at.
    FileHandle handle = NO_FILE;
    const Folder& folder;
    const char* name;
};

class NewFile {
public:
    enum class NameRule { NoReplace, Replace };

    // Makes the file in `folder`, beside `name`. With `replaced` (a File),
    // owner-only on POSIX systems, and shared with nobody on Windows (no
    // other handle may read or write it), until Protect gives it that
    // file's protections; otherwise with `permissions` less the umask, where
    // the system has them. On failure IsOpen() is false and Error() says why.
    // `toPark`: the file is meant for a flush group (Park).
    NewFile(const Folder& folder, const char* name, const OldEntry* replaced, std::uint32_t permissions,
            bool toPark = false);
    // Discards the file unless it was named.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool IsOpen() const { return file_ != NO_FILE; }
    SystemError Error() const { return error_; }

    // Gives the file the replaced file's owner, group, attributes, access
    // control list and mode, before its first byte is written, so that
    // nobody outside those protections can ever open it. An error when an
    // access control list could not be kept: the new file would let in
    // someone the old one kept out.
    SystemError Protect();

    // Writes the blocks in order; `durable`: their data flushed to disk too.
    SystemError Write(Blocks blocks, bool durable);

    // Gives the complete file `name`: only if nothing has it (NoReplace;
    // Taken otherwise), or over whatever has it (Replace); `namesDurable`:
    // the name flushed to disk once taken. The file is discarded unless it
    // took the name.
    WriteResult Commit(NameRule naming, bool namesDurable = false);

    // Hands the complete file, its data not yet flushed, to `group`, which
    // flushes it with the others and names it as Commit would (the result
    // is `parked`). Where the group cannot take it, it is flushed and named
    // alone, at once.
    WriteResult Park(FlushGroup& group, NameRule naming, std::size_t tag);

    // Ends with `outcome`: the file goes, and the result says why.
    WriteResult Fail(WriteOutcome outcome, SystemError error);

private:
    void Discard(WriteResult& result);
    // POSIX systems: a temporary name held for removal by a signal, and
    // the steps of naming the file.
    SystemError NameTemporarily();
    WriteResult LinkUnnamed(bool namesDurable);
    int CloseFile();
    int CloseKeepingLock();
    void Hold();
    void Release();
    void Renamed();

    const Folder& folder_;
    const char* name_;
    const OldEntry* replaced_;
    FileHandle file_ = NO_FILE;
    SystemError error_;
    char temporary_[MAX_COMPONENT_LENGTH + 1] = "";
    bool named_ = false;  // the temporary name stands in the folder
    int held_ = -1;       // its slot among the temporaries a signal removes
    // Windows: flushed to disk when committed (POSIX flushes as it writes).
    [[maybe_unused]] bool durable_ = false;
    WriteResult result_;
};

// The primitives of a replacement, each system's own.

// A FIFO or a device takes the bitmap as a stream: opened without following
// a link, never truncated or removed.
WriteResult WriteToStream(const Folder& folder, const char* name, Blocks blocks);

// The last resort where no new file can take the name: the very file that
// was asked about, with no other link that would see its content change,
// and never the frame (which may be the only copy), written in place; on
// failure it is emptied, so that no torn bitmap stands at its name. CantCreate
// with no error when the entry is not such a file.
// `durable` (--sync): its data, and its size, flushed to disk before it is
// reported written.
WriteResult WriteInPlace(const Folder& folder, const char* name, Blocks blocks, const Replacing& replacing,
                         bool durable);

// EPERM where the folder refuses to let names be removed or replaced (the
// append-only and immutable attributes): a rename over the old file would
// fail there, and leave its temporary name behind for good.
SystemError RenamesRefused(const Folder& folder);

// Whether a failure to make or name a new file says that no new file may
// take the name here at all (a folder this user may not write, a sticky
// folder holding another user's file), so that writing in place may serve.
bool NewFilesForbidden(const WriteResult& failure);

}  // namespace frame2bmp
