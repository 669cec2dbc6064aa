/*
 * Finds where a path's last name starts, stepping by whole characters.
 */
#include "platform/text.h"

namespace frame2bmp {

std::size_t LastNameStart(std::string_view path) {
    // A drive prefix is skipped, so "D:a.BMP" gives 2.
    std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    for (std::size_t at = start; at < path.size();) {
        const std::size_t length = CharacterLength({path.data() + at, path.size() - at});
        if (length == 1 && (path[at] == '\\' || path[at] == '/')) start = at + 1;
        at += length;
    }
    return start;
}

}  // namespace frame2bmp
