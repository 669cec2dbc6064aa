// Files on Windows. The ANSI functions take whole paths, and Windows has no
// openat, so "one folder, resolved once" is done as far as the system
// allows:
// - the folder is held open, without FILE_SHARE_DELETE, for the whole run,
//   so that on Windows it cannot be renamed or removed meanwhile;
// - a new file is made relative to that handle (NtCreateFile with the
//   folder as its root) and renamed by its own handle into that same folder
//   (FileRenameInformation with the folder as its root): it lands in the
//   folder that was opened, or nowhere;
// - what is opened by its path (the frame, the look at the output's name,
//   the file written in place) is checked to be in that folder by the path
//   the system gives its handle (GetFinalPathNameByHandle).
// The system's DOS device names (NUL, COM1, ...) exist only for paths, which
// is why reading and looking still go through them.
#include "platform/files.h"
#include "platform/flush_group.h"
#include "platform/new_file.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "path_limits.h"
#include "platform/temporary_name.h"
#include "platform/text.h"

namespace frame2bmp {
namespace {

HANDLE AsHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

// The ANSI path of `name` in `folder`: the folder's part of the path as
// given, then the name.
std::string PathIn(const Folder& folder, const char* name) {
    std::string path(folder.Path());
    path.append(name);
    return path;
}

// A name in the ANSI code page, as the wide string the native calls take.
std::wstring Wide(std::string_view text) {
    std::wstring wide;
    if (text.empty()) return wide;
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    if (length <= 0) return wide;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Where the system has the file behind `handle` now, whatever path opened
// it: its volume's device name and the normalised path on it, or empty when
// the system cannot tell (a device, some network redirectors).
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(),
                                                       static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

// Whether the file behind `file` has a name directly in `folder`. Where the
// system cannot tell the folder's own path, there is nothing to compare
// with, and the folder's handle is all the protection there is.
bool IsIn(HANDLE file, const Folder& folder) {
    const std::wstring folderPath = FinalPath(AsHandle(folder.Handle()));
    if (folderPath.empty()) return true;
    const std::wstring filePath = FinalPath(file);
    std::size_t nameStart = folderPath.size();
    if (folderPath.back() != L'\\') ++nameStart;  // a volume's root ends in '\' already
    return filePath.size() > nameStart && filePath.compare(0, folderPath.size(), folderPath) == 0 &&
           filePath[nameStart - 1] == L'\\' && filePath.find(L'\\', nameStart) == std::wstring::npos;
}

// A handle to whatever stands at the path itself, opened for nothing but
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

// Marks the file behind the handle to be removed when its last handle
// closes, whatever its name is by then, or takes the mark back. The handle
// must have DELETE access. A process that is killed closes its handles, so
// a marked file goes with it.
bool MarkForRemoval(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool NameExists(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

SystemError ErrorOf(DWORD error) {
    return {static_cast<int>(error)};
}

WriteResult Failure(WriteOutcome outcome, DWORD error) {
    return frame2bmp::Failure(outcome, ErrorOf(error));
}

// Seeded by a clock and the process: a temporary name is made only where
// none stands, so it need only seldom meet one.
RandomSuffixes Suffixes() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return RandomSuffixes(static_cast<std::uint64_t>(now.QuadPart) ^
                          static_cast<std::uint64_t>(GetCurrentProcessId()) << 32 ^ GetTickCount64());
}

// Attributes of an old file that its replacement keeps. Read-only never
// comes here (such a file is refused); the rest (compressed, encrypted,
// sparse, ...) belong to how a file is stored, not to what it is.
constexpr DWORD KEPT_ATTRIBUTES =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Whether the file at the name is an ordinary one that this user may write
// to in place.
bool IsWritableFile(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                          FILE_ATTRIBUTE_READONLY)) == 0;
}

}  // namespace

WriteResult WriteToStream(const Folder& folder, const char* name, Blocks blocks) {
    const std::string path = PathIn(folder, name);
    const HANDLE device = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return Failure(WriteOutcome::CantCreate, GetLastError());
    // What opened must still be a device, not a file put there since.
    if (GetFileType(device) == FILE_TYPE_DISK) {
        CloseHandle(device);
        return Failure(WriteOutcome::CantCreate, ERROR_ACCESS_DENIED);
    }
    if (!WriteBlocks(device, blocks)) {
        const DWORD error = GetLastError();
        CloseHandle(device);
        return Failure(WriteOutcome::WriteFailed, error);
    }
    if (!CloseHandle(device)) return Failure(WriteOutcome::WriteFailed, GetLastError());
    return {};
}

// The file must still be at the name, in the folder, an ordinary writable
// file. On failure it is emptied and removed too, where it can be.
WriteResult WriteInPlace(const Folder& folder, const char* name, Blocks blocks,
                         const Replacing& replacing) {
    if (!replacing.askedAbout.Known() || replacing.askedAbout == replacing.frame) {
        return Failure(WriteOutcome::CantCreate, ERROR_ACCESS_DENIED);
    }
    const std::string path = PathIn(folder, name);
    // Opened without truncating (OPEN_EXISTING), and a link as itself, to be
    // refused: never written through.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    bool canRemove = true;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        canRemove = false;
        file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return Failure(WriteOutcome::CantCreate, GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
        information.nNumberOfLinks != 1 || IdentityOf(information) != replacing.askedAbout ||
        !IsIn(file, folder)) {
        CloseHandle(file);
        return Failure(WriteOutcome::CantCreate, ERROR_ACCESS_DENIED);
    }
    // Cut off whatever the old file held beyond the bitmap.
    if (!WriteBlocks(file, blocks) || !SetEndOfFile(file)) {
        const DWORD error = GetLastError();
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        if (canRemove) MarkForRemoval(file, true);
        CloseHandle(file);
        return Failure(WriteOutcome::WriteFailed, error);
    }
    if (!CloseHandle(file)) return Failure(WriteOutcome::WriteFailed, GetLastError());
    return {};
}

// Windows has no folders that refuse renames alone.
SystemError RenamesRefused(const Folder&) {
    return {};
}

bool NewFilesForbidden(const WriteResult& failure) {
    return failure.outcome == WriteOutcome::CantCreate &&
           static_cast<DWORD>(failure.error.code) == ERROR_ACCESS_DENIED;
}

// Looked at by its attributes, then opened for looking to tell a device.
// Its identity is not asked here.
OldEntry::OldEntry(const Folder& folder_, const char* name_) : folder(folder_), name(name_) {
    const std::string path = PathIn(folder, name);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            refusal = ErrorOf(ERROR_DIRECTORY);
            return;
        }
        // Renaming over a file needs no access to the file itself, but a
        // file its owner made read-only stays refused.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            refusal = ErrorOf(ERROR_ACCESS_DENIED);
            return;
        }
    }
    const HANDLE look = OpenForLooking(path.c_str());
    if (look != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(look);
        CloseHandle(look);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            kind = Kind::Stream;
            return;
        }
    }
    if (IsWritableFile(attributes)) {
        kind = Kind::File;
        // The new file keeps the old one's hidden and system marks; a link's
        // own attributes are not the file's.
        mode = attributes & KEPT_ATTRIBUTES;
    } else if (attributes != INVALID_FILE_ATTRIBUTES) {
        kind = Kind::Other;
    }
}

OldEntry::~OldEntry() = default;

// Made through the folder's handle under a temporary name, and marked for
// removal until it is complete: a run killed meanwhile leaves nothing.
NewFile::NewFile(const Folder& folder, const char* name, const OldEntry* replaced, std::uint32_t)
    : folder_(folder), name_(name), replaced_(replaced) {
    // A new file takes the folder's access list; one that replaces a file
    // keeps its attributes.
    const DWORD attributes = replaced != nullptr ? replaced->mode : FILE_ATTRIBUTE_NORMAL;
    // The whole path of the temporary name stays within MAX_PATH
    // (temporary_name.h).
    const std::size_t folderLength = folder.Path().size();
    const std::size_t room = folderLength < MAX_PATH_LENGTH ? MAX_PATH_LENGTH - folderLength : 0;
    RandomSuffixes random(Suffixes());
    error_ = ErrorOf(ERROR_FILENAME_EXCED_RANGE);
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES && NextTemporaryName(temporary_, name, random, room);
         ++attempt) {
        std::wstring wide = Wide(temporary_);
        UNICODE_STRING objectName{};
        objectName.Buffer = wide.data();
        objectName.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
        objectName.MaximumLength = objectName.Length;
        OBJECT_ATTRIBUTES where{};
        InitializeObjectAttributes(&where, &objectName, OBJ_CASE_INSENSITIVE,
                                   AsHandle(folder.Handle()), nullptr);
        IO_STATUS_BLOCK status{};
        HANDLE file = INVALID_HANDLE_VALUE;
        // DELETE access lets the file be marked, and renamed, by its handle.
        const NTSTATUS made = NtCreateFile(
            &file, GENERIC_WRITE | DELETE | SYNCHRONIZE, &where, &status, nullptr,
            attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, 0, FILE_CREATE,
            FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
        if (made >= 0) {
            file_ = reinterpret_cast<FileHandle>(file);
            error_ = {};
            // Where the file system cannot mark it, a kill leaves it; the
            // README says so.
            MarkForRemoval(file, true);
            return;
        }
        error_ = ErrorOf(RtlNtStatusToDosError(made));
        if (!NameExists(static_cast<DWORD>(error_.code))) return;
    }
}

NewFile::~NewFile() {
    Discard(result_);
}

// The attributes were given as the file was made.
SystemError NewFile::Protect() {
    return {};
}

SystemError NewFile::Write(Blocks blocks, bool durable) {
    durable_ = durable;
    const HANDLE file = AsHandle(file_);
    if (!WriteBlocks(file, blocks) || (durable && !FlushFileBuffers(file))) return ErrorOf(GetLastError());
    return {};
}

WriteResult NewFile::Fail(WriteOutcome outcome, SystemError error) {
    WriteResult failure = frame2bmp::Failure(outcome, error);
    Discard(failure);
    return failure;
}

// The Windows program converts one file a run: nothing to group it with, so
// it is flushed and named at once.
WriteResult NewFile::Park(FlushGroup& group, Naming naming, std::size_t) {
    durable_ = true;
    if (!FlushFileBuffers(AsHandle(file_))) return Fail(WriteOutcome::WriteFailed, ErrorOf(GetLastError()));
    return Commit(naming, group.NamesDurable());
}

// Renamed into place by its own handle. WriteFailed when the close after the
// rename failed.
WriteResult NewFile::Commit(Naming naming, bool namesDurable) {
    const HANDLE file = AsHandle(file_);
    const bool replace = naming == Naming::Replace;
    // Naming a complete file can still fail for want of room in the folder;
    // without Replace, a name that is taken is Taken.
    const auto namingFailed = [&](DWORD error) {
        if (!replace && NameExists(error)) return Fail(WriteOutcome::Taken, {});
        return Fail(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? WriteOutcome::WriteFailed
                                                                                : WriteOutcome::CantCreate,
                    ErrorOf(error));
    };
    // A file marked for removal cannot be renamed.
    if (!MarkForRemoval(file, false)) return namingFailed(GetLastError());
    const std::wstring wide = Wide(name_);
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + wide.size() * sizeof(wchar_t);
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
    if (!buffer) return namingFailed(ERROR_NOT_ENOUGH_MEMORY);
    // FileRenameInformation takes the same layout as FILE_RENAME_INFO; the
    // native call is used because the documented wrapper is missing on
    // Wine. The root makes the name one in the held folder.
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = AsHandle(folder_.Handle());
    rename->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, wide.data(), rename->FileNameLength);
    IO_STATUS_BLOCK status{};
    const NTSTATUS renamed = NtSetInformationFile(file, &status, rename, static_cast<ULONG>(size),
                                                  FileRenameInformation);
    if (renamed < 0) return namingFailed(RtlNtStatusToDosError(renamed));
    // As MoveFileEx's write-through does: the renamed file is flushed, and
    // with it the rename.
    if (durable_ || namesDurable) FlushFileBuffers(file);
    // Delayed write errors (network shares) surface at the close, too late
    // to take the name back: they are told all the same.
    const bool closed = CloseHandle(file) != 0;
    file_ = NO_FILE;
    return closed ? WriteResult{} : Failure(WriteOutcome::WriteFailed, GetLastError());
}

// Removes the file if it is still there. Where it cannot be removed, the
// result names it.
void NewFile::Discard(WriteResult& result) {
    if (file_ == NO_FILE) return;
    if (!MarkForRemoval(AsHandle(file_), true)) {
        std::snprintf(result.leftover.data(), result.leftover.size(), "%s", temporary_);
    }
    CloseHandle(AsHandle(file_));
    file_ = NO_FILE;
}

Folder::Folder(const char* path) {
    const std::size_t nameStart = NameStart(path);
    path_ = std::string_view(path, nameStart);
    name_ = path + nameStart;
    // "D:" alone is drive D's current folder; "D:." says so to CreateFile.
    std::string folderPath(path_);
    if (folderPath.empty() || folderPath.back() == ':') folderPath.push_back('.');
    if (folderPath.size() > MAX_PATH_LENGTH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    // Without FILE_SHARE_DELETE nobody may rename or remove the folder while
    // it is held. Where someone already holds it with delete access, that
    // cannot be had: it is then held without that promise.
    const DWORD sharing[] = {FILE_SHARE_READ | FILE_SHARE_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    HANDLE folder = INVALID_HANDLE_VALUE;
    for (const DWORD share : sharing) {
        folder = CreateFileA(folderPath.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    }
    if (folder == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(folder, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(folder);
        SetLastError(ERROR_DIRECTORY);
        return;
    }
    handle_ = reinterpret_cast<FileHandle>(folder);
}

Folder::~Folder() {
    if (handle_ != NO_FILE) CloseHandle(AsHandle(handle_));
}

// The drive and both separators, as Windows reads a path.
std::size_t Folder::NameStart(std::string_view path) {
    return LastNameStart(path);
}

SystemError LastError() {
    return {static_cast<int>(GetLastError())};
}

InputFile OpenForReading(const Folder& folder, const char* name, SystemError& error) {
    InputFile input;
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    const HANDLE file = CreateFileA(PathIn(folder, name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastError();
        return input;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information)) {
        input.identity = IdentityOf(information);
        if (GetFileType(file) == FILE_TYPE_DISK) {
            input.size = static_cast<std::int64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
        }
    }
    // A file on a disk must be the one in the folder that was opened, not
    // one in a folder swapped in on the way to it since.
    if (GetFileType(file) == FILE_TYPE_DISK && !IsIn(file, folder)) {
        CloseHandle(file);
        error = {ERROR_ACCESS_DENIED};
        return input;
    }
    input.handle = reinterpret_cast<FileHandle>(file);
    return input;
}

InputFile DescribeInput(FileHandle file) {
    InputFile input;
    input.handle = file;
    return input;
}

ReadResult ReadBlock(FileHandle file, std::span<std::uint8_t> block) {
    ReadResult result;
    while (result.size < block.size()) {
        DWORD got = 0;
        const std::size_t left = block.size() - result.size;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        if (!ReadFile(AsHandle(file), block.data() + result.size, chunk, &got, nullptr)) {
            // A pipe whose writer is gone has ended, as a file does.
            if (GetLastError() != ERROR_BROKEN_PIPE) result.error = LastError();
            break;
        }
        if (got == 0) break;
        result.size += got;
    }
    return result;
}

void CloseFile(FileHandle file) {
    CloseHandle(AsHandle(file));
}

Entry LookAt(const Folder& folder, const char* name) {
    Entry entry;
    const std::string path = PathIn(folder, name);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const HANDLE look = OpenForLooking(path.c_str());
    if (look != INVALID_HANDLE_VALUE) {
        // Only an entry in the folder has an identity that a write in place
        // may trust.
        BY_HANDLE_FILE_INFORMATION information{};
        if (GetFileInformationByHandle(look, &information) && IsIn(look, folder)) {
            entry.identity = IdentityOf(information);
        }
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

}  // namespace frame2bmp
