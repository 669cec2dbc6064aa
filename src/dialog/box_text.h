// A box's text laid out to fit the screen. SDL2's X11 message box makes
// itself as wide as its longest line and centres itself: a path as long as
// a file manager passes would push both its ends off the screen, and the
// file's name with them. The text is broken into lines no longer than a
// number of characters the screen has room for.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace frame2bmp {

// Characters a line may hold in a box on a screen `width` pixels wide.
// SDL draws with a 12-point X core font, whose widest characters (a 'W',
// a CJK ideograph) are at most one em: 17 pixels at 100 dpi, the larger of
// X's bitmap font resolutions. The box adds a margin of about a character
// height on each side; a third and fourth character's width spare them.
std::size_t ColumnsFor(int width);
inline constexpr int WIDEST_CHARACTER = 17;  // pixels: 12 points at 100 dpi, one em

// How wide a character (a UTF-8 sequence, or a stray byte) is drawn, in
// pixels or any other unit.
using CharacterWidth = std::function<int(std::string_view character)>;

// The room a line has in a box on a screen `width` pixels wide: the screen
// less the box's margins, reckoned as for ColumnsFor.
std::size_t RoomFor(int width);

// `text` with each of its lines wider than `room`, as `width` measures it,
// broken after its last '/' or blank that fits, or, with none, after the
// last character that fits. A line that would need more than `most` lines
// keeps its last name (what follows its last '/') whole and as much of its
// start as there is room for, the middle elided with "…": the file a box is
// about is always named whole, and no path makes a box taller than the
// screen. A character is never split.
std::string FitText(std::string_view text, const CharacterWidth& width, long room, std::size_t most);

// The same with every character one column wide: lines of at most
// `columns` characters, for a box whose font cannot be measured (with
// ColumnsFor's widest character).
std::string FitText(std::string_view text, std::size_t columns, std::size_t most);

}  // namespace frame2bmp
