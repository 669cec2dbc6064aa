// What stood at a name when its replacement began, on Windows (new_file.h).
#include "platform/files_windows.h"
#include "platform/protections_windows.h"

namespace frame2bmp {
namespace {

// Attributes of an old file that its replacement keeps. Read-only never
// comes here (such a file is refused); the rest (compressed, encrypted,
// sparse, ...) belong to how a file is stored, not to what it is.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Whether the file at the name is an ordinary one that this user may write
// to in place.
bool IsWritableFile(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// The identity and the protections of the file at `path`, read from the
// file itself, which must be in the old entry's folder: a file in a folder
// swapped in on the way to it since gives the new one nothing.
SystemError ReadFromFile(const char* path, OldEntry& old) {
    const HANDLE file = OpenForLooking(path, READ_CONTROL);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information)) old.identity = IdentityOf(information);
    const SystemError error = IsIn(file, old.folder) ? ReadProtections(file, old) : ErrorOf(ERROR_ACCESS_DENIED);
    CloseHandle(file);
    return error;
}

}  // namespace

// Looked at by its attributes, then opened for looking to tell a device;
// a file is opened once more to read its identity and its protections.
OldEntry::OldEntry(const Folder& folder_, const char* name_) : folder(folder_), name(name_) {
    const std::string path = PathIn(folder, name);
    const DWORD found = GetFileAttributesA(path.c_str());
    if (found != INVALID_FILE_ATTRIBUTES) {
        if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0 && (found & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            refusal = ErrorOf(ERROR_DIRECTORY);
            return;
        }
        // Renaming over a file needs no access to the file itself, but a
        // file its owner made read-only stays refused.
        if ((found & FILE_ATTRIBUTE_READONLY) != 0) {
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
    if (IsWritableFile(found)) {
        kind = Kind::File;
        // The new file keeps the old one's hidden and system marks; a link's
        // own attributes are not the file's.
        attributes = found & KEPT_ATTRIBUTES;
        refusal = ReadFromFile(path.c_str(), *this);
    } else if (found != INVALID_FILE_ATTRIBUTES) {
        kind = Kind::Other;
    }
}

OldEntry::~OldEntry() = default;

}  // namespace frame2bmp
