// How long a path and its parts may be on a POSIX system: as long as the
// system itself allows. Chosen by the build: the Windows program has its own.
#pragma once

#include <climits>
#include <cstddef>

namespace frame2bmp {

// A whole path, without its terminating NUL: PATH_MAX counts the NUL.
inline constexpr std::size_t MAX_PATH_LENGTH = PATH_MAX - 1;

// The folder part of a path may be nearly all of it.
inline constexpr std::size_t MAX_DIRECTORY_LENGTH = MAX_PATH_LENGTH;

// A name or an extension: never longer than one name between separators.
inline constexpr std::size_t MAX_COMPONENT_LENGTH = NAME_MAX;

}  // namespace frame2bmp
