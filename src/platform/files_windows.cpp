#include "platform/files.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "platform/text.h"

namespace frame2bmp {
namespace {

HANDLE AsHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileIdentity IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return {};
    return {information.dwVolumeSerialNumber,
            static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

// A handle to whatever stands at the name itself, opened for nothing but
// looking: no data access, so no other program's sharing mode refuses it;
// a directory opens too (backup semantics), and a link is not followed.
HANDLE OpenForLooking(const char* path) {
    return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

bool WriteBlock(HANDLE file, std::span<const std::uint8_t> block) {
    const std::uint8_t* next = block.data();
    std::size_t left = block.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        if (!WriteFile(file, next, chunk, &written, nullptr) || written == 0) return false;
        next += written;
        left -= written;
    }
    return true;
}

// Blocks up to this size in all are joined before they are written.
constexpr std::size_t JOIN_LIMIT = 1 << 20;

// Writes every block, in order. Windows has no gathering write for an
// ordinary file (WriteFileGather wants unbuffered, page-sized pieces), so
// the blocks are copied into one buffer and go out in one WriteFile: the
// 54-byte header costs a copy, not a second call.
bool WriteBlocks(HANDLE file, Blocks blocks) {
    std::size_t total = 0;
    for (const auto block : blocks) total += block.size();
    if (blocks.size() > 1 && total <= JOIN_LIMIT) {
        const std::unique_ptr<std::uint8_t[]> joined(new (std::nothrow) std::uint8_t[total]);
        if (joined) {
            std::size_t used = 0;
            for (const auto block : blocks) {
                if (block.empty()) continue;
                std::memcpy(joined.get() + used, block.data(), block.size());
                used += block.size();
            }
            return WriteBlock(file, {joined.get(), total});
        }
    }
    for (const auto block : blocks) {
        if (!WriteBlock(file, block)) return false;
    }
    return true;
}

// Removes the file behind the handle, whatever its name is by now, and
// closes the handle. The handle must have DELETE access.
void RemoveAndClose(HANDLE file) {
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
    CloseHandle(file);
}

bool NameExists(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Naming a complete file can still fail for want of room in the folder.
WriteOutcome NamingFailed(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? WriteOutcome::WriteFailed
                                                                       : WriteOutcome::CantCreate;
}

// Where a path's last name starts: after the last '\' or '/', or after the
// drive of "D:name". Only a single-byte character is a separator: in code
// page 932 the second byte of a character may be 0x5C.
std::size_t NameStart(std::string_view path) {
    std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    for (std::size_t at = start; at < path.size();) {
        const std::size_t length = CharacterLength(path.substr(at));
        if (length == 1 && (path[at] == '\\' || path[at] == '/')) start = at + 1;
        at += length;
    }
    return start;
}

// The path a new file has between being complete and taking the output's
// name: in the same folder (a rename never leaves its volume), hidden by
// Unix custom, and saying whose it is, e.g. "D:\.clip1.BMP.frame2bmp-k3qz7a".
// Where that would not fit in MAX_PATH, or make a name longer than a file
// system allows, the output's name is left out (".frame2bmp-k3qz7a"); where
// even that does not fit, there is no temporary path and `fits` is false.
struct TemporaryPath {
    char text[MAX_PATH];
    bool fits = false;

    explicit TemporaryPath(const char* path) {
        // Lower case only: names differing in case are the same name here.
        static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        static constexpr int MAX_NAME_LENGTH = 255;
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        // Only has to differ from names already there; CREATE_NEW never
        // takes an existing one.
        auto seed = static_cast<unsigned long long>(now.QuadPart) * 0x9E3779B97F4A7C15ULL ^
                    static_cast<unsigned long long>(GetCurrentProcessId()) << 20 ^ GetTickCount64();
        char suffix[7];
        for (std::size_t i = 0; i + 1 < sizeof suffix; ++i) {
            suffix[i] = LETTERS[seed % (sizeof LETTERS - 1)];
            seed /= sizeof LETTERS - 1;
        }
        suffix[sizeof suffix - 1] = '\0';

        const std::string_view whole(path);
        const std::size_t nameStart = NameStart(whole);
        const auto folderLength = static_cast<int>(nameStart);
        const std::string_view name = whole.substr(nameStart);
        const int length = std::snprintf(text, sizeof text, "%.*s.%s.frame2bmp-%s", folderLength,
                                         path, path + nameStart, suffix);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof text &&
            length - folderLength <= MAX_NAME_LENGTH && !name.empty()) {
            fits = true;
            return;
        }
        const int shorter =
            std::snprintf(text, sizeof text, "%.*s.frame2bmp-%s", folderLength, path, suffix);
        fits = shorter > 0 && static_cast<std::size_t>(shorter) < sizeof text;
    }
};

constexpr int TEMPORARY_NAME_TRIES = 100;

// Attributes of an old file that its replacement keeps. Read-only never
// comes here (such a file is refused); the rest (compressed, encrypted,
// sparse, ...) belong to how a file is stored, not to what it is.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Creates a file at `path`, where nothing may stand (CREATE_NEW), and
// writes the blocks to it; `durable`: flushed to disk too. On any failure
// the file is removed again. Sets `created` when the file was made, and
// `error` to why it could not be.
WriteOutcome WriteNewFile(const char* path, Blocks blocks, DWORD attributes, bool durable,
                          bool& created, DWORD& error) {
    // DELETE access lets a failed write remove the very file it made.
    const HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr);
    created = file != INVALID_HANDLE_VALUE;
    if (!created) {
        error = GetLastError();
        return WriteOutcome::CantCreate;
    }
    if (!WriteBlocks(file, blocks) || (durable && !FlushFileBuffers(file))) {
        RemoveAndClose(file);
        return WriteOutcome::WriteFailed;
    }
    // Delayed write errors (network shares) surface at close.
    if (!CloseHandle(file)) {
        DeleteFileA(path);
        return WriteOutcome::WriteFailed;
    }
    return WriteOutcome::Written;
}

// Writes the blocks to a new file under a fresh temporary name beside
// `path`. Sets `error` to why no file could be made there.
WriteOutcome WriteTemporary(const char* path, Blocks blocks, DWORD attributes, bool durable,
                            TemporaryPath& temporary, DWORD& error) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        temporary = TemporaryPath(path);
        bool created = false;
        const WriteOutcome outcome =
            WriteNewFile(temporary.text, blocks, attributes, durable, created, error);
        if (created || !NameExists(error)) return outcome;
    }
    return WriteOutcome::CantCreate;
}

// A device (NUL, COM1, a pipe) takes the bitmap as a stream; it is never
// truncated or removed.
WriteOutcome WriteToDevice(const char* path, Blocks blocks) {
    const HANDLE device = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return WriteOutcome::CantCreate;
    // What opened must still be a device, not a file put there since.
    if (GetFileType(device) == FILE_TYPE_DISK) {
        CloseHandle(device);
        return WriteOutcome::CantCreate;
    }
    bool ok = WriteBlocks(device, blocks);
    if (!CloseHandle(device)) ok = false;
    return ok ? WriteOutcome::Written : WriteOutcome::WriteFailed;
}

// The last resort for a file in a folder where no new file can be made:
// written in place, and on failure emptied and removed so that no torn
// bitmap stands at its name. Its old content is then lost.
WriteOutcome WriteInPlace(const char* path, Blocks blocks, bool durable) {
    // A link is opened as itself, and then refused: never written through.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    bool canRemove = true;
    HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        canRemove = false;
        file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return WriteOutcome::CantCreate;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        CloseHandle(file);
        return WriteOutcome::CantCreate;
    }
    // Cut off whatever the old file held beyond the bitmap.
    const bool ok = WriteBlocks(file, blocks) && SetEndOfFile(file) &&
                    (!durable || FlushFileBuffers(file));
    if (!ok) {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        if (canRemove) {
            RemoveAndClose(file);
        } else {
            CloseHandle(file);
        }
        return WriteOutcome::WriteFailed;
    }
    return CloseHandle(file) ? WriteOutcome::Written : WriteOutcome::WriteFailed;
}

// Whether the file at the name is an ordinary one that this user may write
// to in place.
bool IsWritableFile(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                          FILE_ATTRIBUTE_READONLY)) == 0;
}

}  // namespace

FileHandle OpenForReading(const char* path, FileIdentity& identity) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NO_FILE;
    identity = IdentityOf(file);
    return reinterpret_cast<FileHandle>(file);
}

bool ReadBlock(FileHandle file, std::span<std::uint8_t> block) {
    std::uint8_t* next = block.data();
    std::size_t left = block.size();
    while (left > 0) {
        DWORD got = 0;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        if (!ReadFile(AsHandle(file), next, chunk, &got, nullptr) || got == 0) return false;
        next += got;
        left -= got;
    }
    return true;
}

void CloseFile(FileHandle file) {
    CloseHandle(AsHandle(file));
}

Entry LookAt(const char* path) {
    Entry entry;
    const DWORD attributes = GetFileAttributesA(path);
    const HANDLE look = OpenForLooking(path);
    if (look != INVALID_HANDLE_VALUE) {
        entry.identity = IdentityOf(look);
        CloseHandle(look);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A link to a directory is a reparse point and is asked about like
        // any other link.
        const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        entry.kind = directory ? EntryKind::Directory : EntryKind::Other;
    } else if (look != INVALID_HANDLE_VALUE) {
        // A device such as NUL has no attributes to read, but opens.
        entry.kind = EntryKind::Other;
    }
    // Any other failure to look (no such name or folder, an invalid name)
    // counts as nothing there: creating the file then fails, or finds what
    // is there and does not touch it.
    return entry;
}

WriteOutcome CreateWholeFile(const char* path, Blocks blocks) {
    TemporaryPath temporary(path);
    DWORD error = 0;
    if (!temporary.fits) {
        // No room in MAX_PATH for any temporary name: the file is made at
        // its name at once, still never over anything, and removed if its
        // writing fails.
        bool created = false;
        const WriteOutcome outcome =
            WriteNewFile(path, blocks, FILE_ATTRIBUTE_NORMAL, false, created, error);
        if (created || !NameExists(error)) return outcome;
    } else {
        const WriteOutcome written =
            WriteTemporary(path, blocks, FILE_ATTRIBUTE_NORMAL, false, temporary, error);
        if (written != WriteOutcome::Written) return written;
        // Without MOVEFILE_REPLACE_EXISTING: whatever has appeared at the
        // name since it was looked at stays.
        if (MoveFileExA(temporary.text, path, 0)) return WriteOutcome::Written;
        error = GetLastError();
        DeleteFileA(temporary.text);
        if (!NameExists(error)) return NamingFailed(error);
    }
    // Taken only when the name now shows something, so that the caller, who
    // looks again, does not go round for ever over a name that exists but
    // cannot be looked at.
    return LookAt(path).kind == EntryKind::None ? WriteOutcome::CantCreate : WriteOutcome::Taken;
}

WriteOutcome ReplaceWholeFile(const char* path, Blocks blocks, bool durable) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            return WriteOutcome::CantCreate;
        }
        // Renaming over a file needs no access to the file itself, but a
        // file its owner made read-only stays refused.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return WriteOutcome::CantCreate;
    }
    const HANDLE look = OpenForLooking(path);
    if (look != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(look);
        CloseHandle(look);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return WriteToDevice(path, blocks);
    }
    const bool oldIsFile = IsWritableFile(attributes);

    TemporaryPath temporary(path);
    if (!temporary.fits) {
        return oldIsFile ? WriteInPlace(path, blocks, durable) : WriteOutcome::CantCreate;
    }
    // The new file keeps the old one's hidden and system marks; a link's
    // own attributes are not the file's.
    const DWORD kept = oldIsFile ? attributes & KEPT_ATTRIBUTES : 0;
    // `durable`: the data is flushed before the close, and the rename
    // (MOVEFILE_WRITE_THROUGH) before the function returns.
    DWORD error = 0;
    const WriteOutcome written = WriteTemporary(path, blocks, kept, durable, temporary, error);
    if (written == WriteOutcome::CantCreate && error == ERROR_ACCESS_DENIED && oldIsFile) {
        // A folder this user may not write, holding a file this user may.
        return WriteInPlace(path, blocks, durable);
    }
    if (written != WriteOutcome::Written) return written;

    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    if (MoveFileExA(temporary.text, path, flags)) return WriteOutcome::Written;
    error = GetLastError();
    DeleteFileA(temporary.text);
    // A folder that lets this user make files but not remove others' keeps
    // a file this user may write: it is written in place.
    if (error == ERROR_ACCESS_DENIED && oldIsFile) return WriteInPlace(path, blocks, durable);
    return NamingFailed(error);
}

}  // namespace frame2bmp
