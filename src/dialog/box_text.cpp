#include "dialog/box_text.h"

namespace frame2bmp {
namespace {

constexpr std::size_t MARGIN_CHARACTERS = 4;
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // U+2026, one character

bool Continues(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Where the character after the one at `at` begins: a character is a UTF-8
// sequence, a stray byte one of its own.
std::size_t Next(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && Continues(text[at])) ++at;
    return at;
}

long Width(std::string_view text, const CharacterWidth& width) {
    long sum = 0;
    for (std::size_t at = 0, next; at < text.size(); at = next) {
        next = Next(text, at);
        sum += width(text.substr(at, next - at));
    }
    return sum;
}

// Where the character after the longest start of `text` no wider than
// `room` begins, or the end; at least one character, so that a line too
// narrow for any still goes on.
std::size_t AfterWidth(std::string_view text, long room, const CharacterWidth& width) {
    std::size_t at = 0;
    for (long used = 0; at < text.size();) {
        const std::size_t next = Next(text, at);
        used += width(text.substr(at, next - at));
        if (used > room && at > 0) break;
        at = next;
    }
    return at;
}

// The line with its middle elided so that it takes about `room`, its last
// name whole whatever its length.
std::string Elided(std::string_view line, long room, long lineRoom, const CharacterWidth& width) {
    const std::size_t lastSlash = line.rfind('/');
    const std::string_view tail = line.substr(lastSlash);
    const long tailWidth = Width(tail, width) + Width(ELLIPSIS, width);
    // At least half a line of the start, so that the path still says where
    // it begins.
    long head = room > tailWidth ? room - tailWidth : 0;
    if (head < lineRoom / 2) head = lineRoom / 2;
    const std::string_view start = line.substr(0, lastSlash);
    if (Width(start, width) <= head) return std::string(line);
    std::string elided(start.substr(0, AfterWidth(start, head, width)));
    elided += ELLIPSIS;
    elided += tail;
    return elided;
}

void Wrap(std::string_view line, long room, const CharacterWidth& width, std::string& out) {
    while (Width(line, width) > room) {
        const std::size_t cut = AfterWidth(line, room, width);
        std::size_t end = cut;
        for (std::size_t at = cut - 1; at > 0; --at) {
            if (line[at] == '/' || line[at] == ' ') {
                end = at + 1;
                break;
            }
        }
        out.append(line.substr(0, end));
        out += '\n';
        line.remove_prefix(end);
    }
    out.append(line);
}

}  // namespace

std::size_t ColumnsFor(int width) {
    const std::size_t columns = width > 0 ? static_cast<std::size_t>(width / WIDEST_CHARACTER) : 0;
    // Never so few that a word of a reason would not fit.
    return columns > MARGIN_CHARACTERS + 20 ? columns - MARGIN_CHARACTERS : 20;
}

std::size_t RoomFor(int width) {
    return width > static_cast<int>(MARGIN_CHARACTERS * WIDEST_CHARACTER)
               ? static_cast<std::size_t>(width) - MARGIN_CHARACTERS * WIDEST_CHARACTER
               : 0;
}

std::string FitText(std::string_view text, const CharacterWidth& width, long room, std::size_t most) {
    std::string out;
    const long pathRoom = room * static_cast<long>(most);
    for (;;) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        if (Width(line, width) > pathRoom && line.find('/') != std::string_view::npos) {
            Wrap(Elided(line, pathRoom, room, width), room, width, out);
        } else {
            Wrap(line, room, width, out);
        }
        if (newline == std::string_view::npos) return out;
        out += '\n';
        text.remove_prefix(newline + 1);
    }
}

std::string FitText(std::string_view text, std::size_t columns, std::size_t most) {
    return FitText(
        text, [](std::string_view) { return 1; }, static_cast<long>(columns), most);
}

}  // namespace frame2bmp
