// A box's text laid out to fit the screen. SDL2's X11 message box makes
// itself as wide as its longest line and centres itself: a path as long as
// a file manager passes would push both its ends off the screen, and the
// file's name with them. The text is broken into lines no longer than a
// number of characters the screen has room for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace frame2bmp {

// Characters a line may hold in a box on a screen `width` pixels wide.
// SDL draws with a 12-point X core font, whose widest characters (a 'W',
// a CJK ideograph) are at most one em: 17 pixels at 100 dpi, the larger of
// X's bitmap font resolutions. The box adds a margin of about a character
// height on each side; a third and fourth character's width spare them.
std::size_t ColumnsFor(int width);

// `text` with each of its lines longer than `columns` characters broken
// after its last '/' or blank that fits, or, with none, after `columns`
// characters. A line that would need more than `most` lines keeps its last
// name (what follows its last '/') whole and as much of its start as there
// is room for, the middle elided with "…": the file a box is about is
// always named whole, and no path makes a box taller than the screen.
// A character is a UTF-8 sequence (a stray byte counts as one) and is
// never split.
std::string FitText(std::string_view text, std::size_t columns, std::size_t most);

}  // namespace frame2bmp
