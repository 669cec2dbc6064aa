/*
 * Tests how a command-line text is split into arguments, how a leading "|files|" marker is
 * recognised, and how a Shift-JIS trail byte that equals '\' is handled. Arguments calls
 * NextArgument until it returns false and keeps every argument it produced. Each case table pairs
 * an input text with the result Windows would give, and a failure message names the text that
 * failed.
 */
#include "frontend/file_list.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "emulator.h"
#include "locale_scope.h"
#include "shift_jis_locale.h"

namespace frame2bmp {
namespace {

// NextArgument consumes `text` as it goes. The check after the loop catches a split that stopped
// early and left bytes unread, which a comparison of the argument lists alone could miss.
std::vector<std::string> Arguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::string argument;
    while (NextArgument(text, argument)) arguments.push_back(argument);
    EXPECT_TRUE(text.empty()) << "left over: [" << text << "]";
    return arguments;
}

using Strings = std::vector<std::string>;

// What Windows programs make of these lines (CommandLineToArgvW).
TEST(FileList, SplitsByWindowsQuotingRules) {
    const struct {
        std::string text;
        Strings arguments;
    } cases[] = {
        {R"( "D:\my frames\clip 1.dat" D:\clip2.dat	"D:\x y\c 3.dat" D:\c4.dat )",
         {R"(D:\my frames\clip 1.dat)", R"(D:\clip2.dat)", R"(D:\x y\c 3.dat)", R"(D:\c4.dat)"}},
        {"", {}},
        {" \t ", {}},
        {R"("")", {""}},
        {R"(a"b c"d e)", {"ab cd", "e"}},
        {R"("unclosed quote)", {"unclosed quote"}},
        // Backslashes are themselves unless a quote follows them.
        {R"(\\server\share\a.dat D:\dir\\a.dat)", {R"(\\server\share\a.dat)", R"(D:\dir\\a.dat)"}},
        {R"("D:\dir\\" b)", {R"(D:\dir\)", "b"}},
        {R"(a\"b a\\\"b)", {R"(a"b)", R"(a\"b)"}},
        {R"("D:\dir\" b)", {R"(D:\dir" b)"}},
        {R"("a""b" c)", {R"(a"b)", "c"}},
    };
    // Each case is split afresh, so no state carries over between lines.
    for (const auto& c : cases) {
        EXPECT_EQ(Arguments(c.text), c.arguments) << "line [" << c.text << "]";
    }
}

TEST(FileList, OnlyALeadingMarkerStartsAList) {
    const struct {
        std::string text;
        bool marked;
        std::string rest;
    } cases[] = {
        {R"(|files| "a b.dat" c.dat)", true, R"( "a b.dat" c.dat)"},
        {" \t|files|\tc.dat", true, "\tc.dat"},
        {"|files|", true, ""},
        {"|files|c.dat", false, ""},
        {"|files", false, ""},
        {R"("|files|" c.dat)", false, ""},
        {"c.dat |files| d.dat", false, ""},
        {R"(D:\my frames\clip 1.dat)", false, ""},
    };
    for (const auto& c : cases) {
        // Seeded with a non-empty value, so that a marked case expecting "" fails if
        // TakeFileListMarker never sets `rest`. The text is compared only when a marker was found.
        std::string_view rest = "untouched";
        EXPECT_EQ(TakeFileListMarker(c.text, rest), c.marked) << "[" << c.text << "]";
        if (c.marked) {
            EXPECT_EQ(rest, c.rest) << "[" << c.text << "]";
        }
    }
}

// In code page 932 the second byte of U+8868 (0x95 0x5C) is the byte of
// '\': read byte by byte, it would escape the closing quote after it and
// join the two paths.
TEST(FileList, ShiftJisTrailByteIsNoBackslash) {
    if (testing::UNDER_EMULATOR) GTEST_SKIP() << testing::SHIFT_JIS_UNDER_EMULATOR;
    std::string why;
    const std::string folder = testing::ShiftJisLocales(why);
    if (folder.empty()) GTEST_SKIP() << why;
    // LOCPATH points the locale loader at the generated Shift-JIS locales only while the scope
    // loads them. It is removed at once so later tests see the usual environment.
    setenv("LOCPATH", folder.c_str(), 1);
    const testing::LocaleScope locale("ja_JP.SJIS");
    unsetenv("LOCPATH");
    ASSERT_TRUE(locale.ok()) << "no ja_JP.SJIS in " << folder;
    // Read as one character, 0x95 0x5C leaves the quote after it as the closing quote, so the
    // blank separates the text into two arguments.
    EXPECT_EQ(Arguments("\"a\x95\x5C\" b.dat"), (Strings{"a\x95\x5C", "b.dat"}));
    // Here the real backslash stands before the quote, so the quote is kept as a literal and the
    // text stays one argument.
    EXPECT_EQ(Arguments("a\x95\x5C\\\"b"), (Strings{"a\x95\x5C\"b"}));
}

}  // namespace
}  // namespace frame2bmp
