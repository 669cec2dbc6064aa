#include "dialog/box_text.h"

namespace frame2bmp {
namespace {

constexpr int WIDEST_CHARACTER = 17;  // pixels: 12 points at 100 dpi, one em
constexpr std::size_t MARGIN_CHARACTERS = 4;
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // U+2026, one character

bool Continues(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::size_t Characters(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text)
        if (!Continues(byte)) ++count;
    return count;
}

// Where the character after the first `count` of `text` begins, or the end.
std::size_t AfterCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        if (Continues(text[at])) continue;
        if (count == 0) return at;
        --count;
    }
    return at;
}

// The line with its middle elided so that it takes about `room`
// characters, its last name whole whatever its length.
std::string Elided(std::string_view line, std::size_t room, std::size_t columns) {
    const std::size_t lastSlash = line.rfind('/');
    const std::string_view tail = line.substr(lastSlash);
    const std::size_t tailCharacters = Characters(tail);
    // At least half a line of the start, so that the path still says where
    // it begins.
    std::size_t head = room > tailCharacters + 1 ? room - tailCharacters - 1 : 0;
    if (head < columns / 2) head = columns / 2;
    const std::string_view start = line.substr(0, lastSlash);
    if (Characters(start) <= head) return std::string(line);
    std::string elided(start.substr(0, AfterCharacters(start, head)));
    elided += ELLIPSIS;
    elided += tail;
    return elided;
}

void Wrap(std::string_view line, std::size_t columns, std::string& out) {
    while (Characters(line) > columns) {
        const std::size_t cut = AfterCharacters(line, columns);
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

std::string FitText(std::string_view text, std::size_t columns, std::size_t most) {
    std::string out;
    for (;;) {
        const std::size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        if (Characters(line) > columns * most && line.find('/') != std::string_view::npos) {
            Wrap(Elided(line, columns * most, columns), columns, out);
        } else {
            Wrap(line, columns, out);
        }
        if (newline == std::string_view::npos) return out;
        out += '\n';
        text.remove_prefix(newline + 1);
    }
}

}  // namespace frame2bmp
