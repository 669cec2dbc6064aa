#include "frontend/file_list.h"

#include <algorithm>

#include "frontend/paths.h"
#include "platform/text.h"

namespace frame2bmp {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// `text` from `from` on, at most `length` bytes: a piece made from its data
// and length, never by substr (docs/internals.md, "Rules of the code").
std::string_view From(std::string_view text, std::size_t from, std::size_t length = std::string_view::npos) {
    from = std::min(from, text.size());
    return {text.data() + from, std::min(length, text.size() - from)};
}

// A run of backslashes at `at`, as the Windows command line reads it: before
// a quote, each pair is one backslash and an odd one escapes the quote;
// elsewhere they stand as they are.
void TakeBackslashes(std::string_view rest, std::size_t& at, std::string& argument) {
    std::size_t backslashes = 0;
    while (at < rest.size() && rest[at] == '\\') {
        ++backslashes;
        ++at;
    }
    if (at == rest.size() || rest[at] != '"') {
        argument.append(backslashes, '\\');
        return;
    }
    argument.append(backslashes / 2, '\\');
    if (backslashes % 2 == 1) {
        argument.push_back('"');
        ++at;
    }
}

// A quote at `at`: two inside a quoted part are one quote; otherwise it opens
// or closes a quoted part.
void TakeQuote(std::string_view rest, std::size_t& at, std::string& argument, bool& quoted) {
    if (quoted && at + 1 < rest.size() && rest[at + 1] == '"') {
        argument.push_back('"');
        at += 2;
        return;
    }
    quoted = !quoted;
    ++at;
}

}  // namespace

bool TakeFileListMarker(std::string_view argumentText, std::string_view& rest) {
    const std::string_view text = TrimArgumentText(argumentText);
    if (From(text, 0, FILE_LIST_MARKER.size()) != FILE_LIST_MARKER) return false;
    const std::string_view after = From(text, FILE_LIST_MARKER.size());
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
        if (rest[at] == '\\') {
            TakeBackslashes(rest, at, argument);
        } else if (rest[at] == '"') {
            TakeQuote(rest, at, argument, quoted);
        } else {
            const std::size_t length = CharacterLength(From(rest, at));
            argument.append(From(rest, at, length));
            at += length;
        }
    }
    rest = From(rest, at);
    return true;
}

}  // namespace frame2bmp
