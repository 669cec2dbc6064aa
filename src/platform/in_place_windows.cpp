// Writing into an entry that already stands at the name, on Windows: a
// device as a stream, and, as the last resort, the very file asked about.
#include "platform/files_windows.h"
#include "platform/write_all_windows.h"

namespace frame2bmp {

WriteResult WriteToStream(const Folder& folder, const char* name, Blocks blocks) {
    const std::string path = PathIn(folder, name);
    const HANDLE device = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return FailedWrite(WriteOutcome::CantCreate, GetLastError());
    // What opened must still be a device, not a file put there since.
    if (GetFileType(device) == FILE_TYPE_DISK) {
        CloseHandle(device);
        return FailedWrite(WriteOutcome::CantCreate, ERROR_ACCESS_DENIED);
    }
    if (!WriteBlocks(device, blocks)) {
        const DWORD error = GetLastError();
        CloseHandle(device);
        return FailedWrite(WriteOutcome::WriteFailed, error);
    }
    if (!CloseHandle(device)) return FailedWrite(WriteOutcome::WriteFailed, GetLastError());
    return {};
}

// The file must still be at the name, in the folder, an ordinary writable
// file. On failure it is emptied and removed too, where it can be.
WriteResult WriteInPlace(const Folder& folder, const char* name, Blocks blocks, const Replacing& replacing,
                         bool durable) {
    if (!replacing.askedAbout.Known() || replacing.askedAbout == replacing.frame) {
        return FailedWrite(WriteOutcome::CantCreate, ERROR_ACCESS_DENIED);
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
    if (file == INVALID_HANDLE_VALUE) return FailedWrite(WriteOutcome::CantCreate, GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
        information.nNumberOfLinks != 1 || IdentityOf(information) != replacing.askedAbout || !IsIn(file, folder)) {
        CloseHandle(file);
        return FailedWrite(WriteOutcome::CantCreate, ERROR_ACCESS_DENIED);
    }
    // Cut off whatever the old file held beyond the bitmap.
    if (!WriteBlocks(file, blocks) || !SetEndOfFile(file) || (durable && !FlushFileBuffers(file))) {
        const DWORD error = GetLastError();
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        if (canRemove) MarkForRemoval(file, true);
        CloseHandle(file);
        return FailedWrite(WriteOutcome::WriteFailed, error);
    }
    if (!CloseHandle(file)) return FailedWrite(WriteOutcome::WriteFailed, GetLastError());
    return {};
}

}  // namespace frame2bmp
