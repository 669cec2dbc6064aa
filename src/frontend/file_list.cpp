#include "frontend/file_list.h"

#include "frontend/paths.h"
#include "platform/text.h"

namespace frame2bmp {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

bool TakeFileListMarker(std::string_view argumentText, std::string_view& rest) {
    const std::string_view text = TrimArgumentText(argumentText);
    if (text.substr(0, FILE_LIST_MARKER.size()) != FILE_LIST_MARKER) return false;
    const std::string_view after = text.substr(FILE_LIST_MARKER.size());
    if (!after.empty() && static_cast<unsigned char>(after[0]) > ' ') return false;
    rest = after;
    return true;
}

bool NextArgument(std::string_view& rest, std::string& argument) {
    std::size_t at = 0;
    while (at < rest.size() && IsBlank(rest[at])) ++at;
    if (at == rest.size()) {
        rest = {};
        return false;
    }
    argument.clear();
    bool quoted = false;
    while (at < rest.size() && (quoted || !IsBlank(rest[at]))) {
        const char c = rest[at];
        if (c == '\\') {
            std::size_t backslashes = 0;
            while (at < rest.size() && rest[at] == '\\') {
                ++backslashes;
                ++at;
            }
            if (at < rest.size() && rest[at] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.push_back('"');
                    ++at;
                }
            } else {
                argument.append(backslashes, '\\');
            }
        } else if (c == '"') {
            if (quoted && at + 1 < rest.size() && rest[at + 1] == '"') {
                argument.push_back('"');
                at += 2;
            } else {
                quoted = !quoted;
                ++at;
            }
        } else {
            const std::size_t length = CharacterLength(rest.substr(at));
            argument.append(rest.substr(at, length));
            at += length;
        }
    }
    rest = rest.substr(at);
    return true;
}

}  // namespace frame2bmp
