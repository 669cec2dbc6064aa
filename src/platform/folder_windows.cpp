// A folder on Windows, held open for the whole run (files_windows.h).
#include "platform/files_windows.h"

#include "path_limits.h"
#include "platform/text.h"

namespace frame2bmp {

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

// Windows has no folders that refuse renames alone.
SystemError RenamesRefused(const Folder&) {
    return {};
}

}  // namespace frame2bmp
