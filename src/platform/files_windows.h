// What the Windows file layer's parts share. The ANSI functions take whole
// paths, and Windows has no openat, so "one folder, resolved once" is done
// as far as the system allows:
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
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/new_file.h"

namespace frame2bmp {

inline HANDLE AsHandle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

inline FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

constexpr SystemError ErrorOf(DWORD error) {
    return {static_cast<int>(error)};
}

inline WriteResult FailedWrite(WriteOutcome outcome, DWORD error) {
    return FailedWrite(outcome, ErrorOf(error));
}

// The ANSI path of `name` in `folder`: the folder's part of the path as
// given, then the name.
std::string PathIn(const Folder& folder, const char* name);

// A name in the ANSI code page, as the wide string the native calls take.
std::wstring Wide(std::string_view text);

// Whether the file behind `file` has a name directly in `folder`. Where the
// system cannot tell the folder's own path, there is nothing to compare
// with, and the folder's handle is all the protection there is.
bool IsIn(HANDLE file, const Folder& folder);

// A handle to whatever stands at the path itself, opened for `access` and
// nothing more: without data access no other program's sharing mode refuses
// it; a directory opens too (backup semantics), and a link is not followed.
HANDLE OpenForLooking(const char* path, DWORD access = 0);

// Marks the file behind the handle to be removed when its last handle
// closes, whatever its name is by then, or takes the mark back. The handle
// must have DELETE access. A process that is killed closes its handles, so
// a marked file goes with it.
bool MarkForRemoval(HANDLE file, bool remove);

}  // namespace frame2bmp
