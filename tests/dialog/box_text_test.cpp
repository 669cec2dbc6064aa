// The text of a box, fitted to a screen: lines no longer than the screen
// has room for, broken where a path or a sentence allows, the middle of a
// path too long for its lines elided and its last name always whole.

#include "dialog/box_text.h"

#include <gtest/gtest.h>

#include <string>

namespace frame2bmp {
namespace {

TEST(BoxText, Layouts) {
    const struct {
        const char* label;
        std::string text;
        std::size_t columns;
        std::size_t most;
        std::string fitted;
    } cases[] = {
        {"short lines stay", "clip1.dat\n\nclip1.BMP: Output file exists. Replace?", 40, 3,
         "clip1.dat\n\nclip1.BMP: Output file exists. Replace?"},
        {"a path breaks after its last slash that fits", "/home/anna/frames/clip1.dat", 12, 3,
         "/home/anna/\nframes/\nclip1.dat"},
        {"a sentence breaks after a blank", "Can't open file: No such file", 12, 3,
         "Can't open \nfile: No \nsuch file"},
        {"with nowhere to break, after the columns", "abcdefghijklmnopqrstuvwxyz", 10, 3,
         "abcdefghij\nklmnopqrst\nuvwxyz"},
        {"each line of several on its own", "aaaaa/bbbbb\n\nccccc ddddd", 6, 3, "aaaaa/\nbbbbb\n\nccccc \nddddd"},
        {"a character is never split", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2, 3,
         "\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        {"a path longer than its lines: the middle elided, the name whole",
         "/one/two/three/four/five/six/seven/eight/clip1.dat", 10, 2, "/one/two/\n\xE2\x80\xA6/\nclip1.dat"},
        {"a long name with no folder is wrapped, never elided", std::string(25, 'n') + ".dat", 10, 2,
         std::string(10, 'n') + "\n" + std::string(10, 'n') + "\nnnnnn.dat"},
        {"a name longer than the lines keeps half a line of the start", "/folder/" + std::string(30, 'n'), 10, 2,
         "/fold\xE2\x80\xA6/\n" + std::string(10, 'n') + "\n" + std::string(10, 'n') + "\n" + std::string(10, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FitText(c.text, c.columns, c.most), c.fitted);
    }
}

// Whatever the path, no line is longer than the columns and the last name
// is there whole, read across the breaks.
TEST(BoxText, EveryPathFitsWithItsNameWhole) {
    const std::string name = "clip 1 \xE4\xB8\xAD.dat";  // a blank and a CJK character
    for (std::size_t depth = 0; depth < 40; ++depth) {
        std::string path = "/tmp";
        for (std::size_t i = 0; i < depth; ++i) path += "/folder" + std::to_string(i * 7919 % 1000);
        path += "/" + name;
        for (const std::size_t columns : {20u, 56u, 108u}) {
            SCOPED_TRACE(path + " in " + std::to_string(columns));
            const std::string fitted = FitText(path + "\n\nclip1.BMP: Output file exists. Replace?", columns, 3);
            std::string joined;
            std::size_t lines = 0;
            std::size_t start = 0;
            for (std::size_t end; start <= fitted.size(); start = end + 1) {
                end = fitted.find('\n', start);
                if (end == std::string::npos) end = fitted.size();
                const std::string line = fitted.substr(start, end - start);
                std::size_t characters = 0;
                for (const char byte : line) characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1u : 0u;
                EXPECT_LE(characters, columns) << line;
                joined += line;
                ++lines;
            }
            EXPECT_NE(joined.find("/" + name), std::string::npos) << fitted;
            // However deep the path: a box no taller than a screen.
            EXPECT_LE(lines, 10u) << fitted;
        }
    }
}

// Measured in the box's font, a line holds as many characters as their
// widths allow: narrow ones more than the widest would, wide ones fewer.
TEST(BoxText, LinesFitByTheirCharactersWidths) {
    // 'i' one unit, '/' two, the CJK character six, every other four.
    const CharacterWidth width = [](std::string_view character) {
        return character == "i" ? 1 : character == "/" ? 2 : character.size() > 1 ? 6 : 4;
    };
    const struct {
        const char* label;
        std::string text;
        long room;
        std::string fitted;
    } cases[] = {
        {"narrow characters share a line", "iiiiiiiiiiiiiiiiiiii/aa", 24, "iiiiiiiiiiiiiiiiiiii/\naa"},
        {"wide ones take more lines", "aaaa/aaaa", 18, "aaaa/\naaaa"},
        {"a wide character is never split", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", 13,
         "\xE4\xB8\xAD\xE4\xB8\xAD\n\xE4\xB8\xAD"},
        {"a path elided by width, its name whole", "/aaaa/aaaa/aaaa/aaaa/aaaa/aaaa/name", 20,
         "/aaa\xE2\x80\xA6\n/name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FitText(c.text, width, c.room, 2), c.fitted);
    }
}

TEST(BoxText, ColumnsOfScreens) {
    EXPECT_EQ(ColumnsFor(1024), 56u);  // 60 widest characters, less the margins
    EXPECT_EQ(ColumnsFor(1920), 108u);
    EXPECT_EQ(ColumnsFor(300), 20u);  // never fewer
    EXPECT_EQ(ColumnsFor(0), 20u);
    EXPECT_EQ(RoomFor(1024), 956u);  // less four widest characters' margins
    EXPECT_EQ(RoomFor(0), 0u);
}

}  // namespace
}  // namespace frame2bmp
