// The file being written on Windows (new_file.h): made through the folder's
// handle under a hidden temporary name, and marked for removal until it is
// complete, so that a run killed meanwhile leaves nothing where the file
// system can mark it.
#include "platform/files_windows.h"
#include "platform/flush_group.h"
#include "platform/owned_array.h"
#include "platform/protections_windows.h"
#include "platform/temporary_name.h"
#include "platform/write_all_windows.h"

#include <winternl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "path_limits.h"

namespace frame2bmp {
namespace {

bool NameExists(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Seeded by a clock and the process: a temporary name is made only where
// none stands, so it need only seldom meet one.
RandomSuffixes Suffixes() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return RandomSuffixes(static_cast<std::uint64_t>(now.QuadPart) ^
                          static_cast<std::uint64_t>(GetCurrentProcessId()) << 32 ^ GetTickCount64());
}

}  // namespace

bool NewFilesForbidden(const WriteResult& failure) {
    return failure.outcome == WriteOutcome::CantCreate && static_cast<DWORD>(failure.error.code) == ERROR_ACCESS_DENIED;
}

// The whole path of the temporary name stays within MAX_PATH
// (temporary_name.h).
NewFile::NewFile(const Folder& folder, const char* name, const OldEntry* replaced, std::uint32_t, bool)
    : folder_(folder), name_(name), replaced_(replaced) {
    // A new file takes the folder's access list; one that replaces a file
    // keeps its attributes, and is given its security (Protect).
    const DWORD attributes = replaced != nullptr ? replaced->attributes : FILE_ATTRIBUTE_NORMAL;
    const DWORD protecting = replaced != nullptr ? WRITE_DAC | WRITE_OWNER : 0;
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
        InitializeObjectAttributes(&where, &objectName, OBJ_CASE_INSENSITIVE, AsHandle(folder.Handle()), nullptr);
        IO_STATUS_BLOCK status{};
        HANDLE file = INVALID_HANDLE_VALUE;
        // DELETE access lets the file be marked, and renamed, by its handle.
        // Shared with nobody: until it is renamed, no other handle can read
        // what it holds, whatever list it has before Protect.
        const NTSTATUS made = NtCreateFile(&file, GENERIC_WRITE | DELETE | SYNCHRONIZE | protecting, &where, &status,
                                           nullptr, attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, 0,
                                           FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
                                           0);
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

// The attributes were given as the file was made; the replaced file's
// security descriptor comes before the first byte.
SystemError NewFile::Protect() {
    if (replaced_ == nullptr) return {};
    return TakeProtections(AsHandle(file_), *replaced_);
}

SystemError NewFile::Write(Blocks blocks, bool durable) {
    durable_ = durable;
    const HANDLE file = AsHandle(file_);
    if (!WriteBlocks(file, blocks) || (durable && !FlushFileBuffers(file))) return ErrorOf(GetLastError());
    return {};
}

WriteResult NewFile::Fail(WriteOutcome outcome, SystemError error) {
    WriteResult failure = frame2bmp::FailedWrite(outcome, error);
    Discard(failure);
    return failure;
}

// The Windows program converts one file a run: nothing to group it with, so
// it is flushed and named at once.
WriteResult NewFile::Park(FlushGroup& group, NameRule naming, std::size_t) {
    durable_ = true;
    if (!FlushFileBuffers(AsHandle(file_))) return Fail(WriteOutcome::WriteFailed, ErrorOf(GetLastError()));
    return Commit(naming, group.NamesDurable());
}

// Renamed into place by its own handle. WriteFailed when the close after the
// rename failed.
WriteResult NewFile::Commit(NameRule naming, bool namesDurable) {
    const HANDLE file = AsHandle(file_);
    const bool replace = naming == NameRule::Replace;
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
    OwnedArray<std::uint8_t> buffer;
    if (!buffer.MakeUnwritten(size)) return namingFailed(ERROR_NOT_ENOUGH_MEMORY);
    // FileRenameInformation takes the same layout as FILE_RENAME_INFO; the
    // native call is used because the documented wrapper is missing on
    // Wine. The root makes the name one in the held folder.
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.Data());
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
    return closed ? WriteResult{} : FailedWrite(WriteOutcome::WriteFailed, GetLastError());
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

}  // namespace frame2bmp
