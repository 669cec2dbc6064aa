// Several paths on one Windows command line, as the installer's shortcuts
// pass them (Send To and the like: the selected files after the shortcut's
// own arguments). Only a command line that begins with the marker is read
// this way; any other is one path, as the argument text says.
#pragma once

#include <string>
#include <string_view>

namespace frame2bmp {

// No path can begin with it: '|' is not allowed in a Windows file name.
inline constexpr std::string_view FILE_LIST_MARKER = "|files|";

// True when the argument text (leading bytes 1 to 32 skipped) begins with
// the marker, followed by a blank or the end; `rest` is then what follows.
bool TakeFileListMarker(std::string_view argumentText, std::string_view& rest);

// Takes the next argument off the front of `rest`, by the rules Windows
// programs split a command line with (CommandLineToArgvW and the C
// runtime): blanks and tabs separate arguments except inside double quotes;
// 2n backslashes before a quote stand for n backslashes and the quote opens
// or closes quoting, 2n+1 for n backslashes and a literal quote; "" inside
// quotes is a literal quote; any other backslash is itself. Characters of
// the ANSI code page are taken whole, so the second byte of a double-byte
// character (0x5C in code page 932) is never a backslash. False when only
// blanks are left.
bool NextArgument(std::string_view& rest, std::string& argument);

}  // namespace frame2bmp
