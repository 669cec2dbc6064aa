// Reading and looking on Windows, and what the file layer's parts share
// (files_windows.h).
#include "platform/files_windows.h"

#include <cstddef>

namespace frame2bmp {
namespace {

// Where the system has the file behind `handle` now, whatever path opened
// it: its volume's device name and the normalised path on it, or empty when
// the system cannot tell (a device, some network redirectors).
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

}  // namespace

std::string PathIn(const Folder& folder, const char* name) {
    std::string path(folder.Path());
    path.append(name);
    return path;
}

std::wstring Wide(std::string_view text) {
    std::wstring wide;
    if (text.empty()) return wide;
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return wide;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

bool IsIn(HANDLE file, const Folder& folder) {
    const std::wstring folderPath = FinalPath(AsHandle(folder.Handle()));
    if (folderPath.empty()) return true;
    const std::wstring filePath = FinalPath(file);
    std::size_t nameStart = folderPath.size();
    if (folderPath.back() != L'\\') ++nameStart;  // a volume's root ends in '\' already
    return filePath.size() > nameStart && filePath.compare(0, folderPath.size(), folderPath) == 0 &&
           filePath[nameStart - 1] == L'\\' && filePath.find(L'\\', nameStart) == std::wstring::npos;
}

HANDLE OpenForLooking(const char* path, DWORD access) {
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool MarkForRemoval(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

constinit const SystemError NAME_TOO_LONG = ErrorOf(ERROR_FILENAME_EXCED_RANGE);
constinit const SystemError IS_A_FOLDER = ErrorOf(ERROR_DIRECTORY);
constinit const SystemError NAME_TAKEN = ErrorOf(ERROR_FILE_EXISTS);

SystemError LastError() {
    return ErrorOf(GetLastError());
}

InputFile OpenForReading(const Folder& folder, const char* name, SystemError& error) {
    InputFile input;
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    const HANDLE file = CreateFileA(PathIn(folder, name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
        error = ErrorOf(ERROR_ACCESS_DENIED);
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
