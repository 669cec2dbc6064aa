// The name a new file has between being made and taking the output's name,
// the same on every system: in the output's folder (a rename never leaves
// its volume), hidden by Unix custom, and saying whose it is, e.g.
// ".clip1.BMP.frame2bmp-k3qz7a".
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include "path_limits.h"
#include "platform/random_suffix.h"

namespace frame2bmp {

// How often a fresh name is tried when the last one was taken: a suffix
// meets a name already there only by chance, so running out of tries says
// that something else is wrong.
inline constexpr int TEMPORARY_NAME_TRIES = 100;

// No limit on a whole path beside the name's own: the name is opened
// relative to its folder (POSIX systems).
inline constexpr std::size_t NO_PATH_ROOM_LIMIT = std::numeric_limits<std::size_t>::max();

// Writes a fresh temporary name for the output `outputName` at `name`.
// A name too long for the output's name to be part of it leaves it out
// (".frame2bmp-k3qz7a"). `room`: how long the name may be where the whole
// path must stay within a limit (the Windows program keeps every path within
// MAX_PATH, so that ordinary tools can remove a file ever left): beside a
// folder that leaves less room than that, the name is as long as there is
// room for, which is never shorter than the output's own name (".k3q" at the
// least, beside "c.BMP"). False when the folder leaves no room at all.
bool NextTemporaryName(char (&name)[MAX_COMPONENT_LENGTH + 1], std::string_view outputName, RandomSuffixes& random,
                       std::size_t room = NO_PATH_ROOM_LIMIT);

// Whether `name` is one that NextTemporaryName writes with the usual
// suffix (".clip1.BMP.frame2bmp-k3qz7a", ".frame2bmp-k3qz7a"): the names a
// cleaner of dead runs' temporaries may look at, and no others.
bool IsTemporaryName(std::string_view name);

}  // namespace frame2bmp
