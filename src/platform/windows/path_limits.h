// How long a path and its parts may be in the Windows program: a path fits
// a buffer of MAX_PATH (260) bytes with its NUL, and the folder, the name and
// the extension 255 bytes each. Chosen by the build: POSIX systems have their
// own.
#pragma once

#include <cstddef>

namespace frame2bmp {

inline constexpr std::size_t MAX_PATH_LENGTH = 259;
inline constexpr std::size_t MAX_DIRECTORY_LENGTH = 255;
inline constexpr std::size_t MAX_COMPONENT_LENGTH = 255;

}  // namespace frame2bmp
