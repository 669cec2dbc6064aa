// Characters of the multibyte encoding that governs path names.
#pragma once

#include <cstddef>
#include <string_view>

namespace frame2bmp {

// Length in bytes of the character that starts `text` (not empty), in the
// encoding of path names: the process's LC_CTYPE on POSIX systems, the ANSI
// code page on Windows. A byte that starts no valid character counts as a
// character of its own.
std::size_t CharacterLength(std::string_view text);

// Makes the user's encoding the one CharacterLength reads `path` in, on
// POSIX systems, where a program starts in the "C" locale. ASCII is the same
// in every encoding, so the locale is loaded only for a path with other
// bytes, and once. Called for every path before any thread reads one
// (setlocale is not safe with threads); Windows needs nothing.
void LoadEncodingFor(std::string_view path);

// Where the last name of a path begins, read as Windows reads one: after a
// leading drive ("D:") and after the last '\' or '/'. Whole characters are
// scanned, so the second byte of a double-byte character (0x5C in code page
// 932) is never taken for a separator.
std::size_t LastNameStart(std::string_view path);

}  // namespace frame2bmp
