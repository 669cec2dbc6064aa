#include "frontend/paths.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "locale_scope.h"

namespace frame2bmp {
namespace {

struct Named {
    std::string input;
    std::string output;
};

// Argument text to the input and output paths, as the entry derives them.
Named NameFromArgumentText(std::string_view text) {
    PathBuffer input;
    PathBuffer output;
    const std::string_view path = PathFromArgumentText(TrimArgumentText(text));
    if (NamePaths(path, {}, input, output) != Naming::Named) return {"<refused>", "<refused>"};
    return {input.data(), output.data()};
}

TEST(Naming, FromArgumentTextToInputAndOutput) {
    const struct {
        std::string text, input, output;
    } cases[] = {
        {R"(D:\frames\clip1.dat)", R"(D:\frames\clip1.dat)", R"(D:\frames\clip1.BMP)"},
        {R"("D:\my frames\clip 1.dat")", R"(D:\my frames\clip 1.dat)", R"(D:\my frames\clip 1.BMP)"},
        // Several arguments joined by blanks: never split at the blanks.
        {R"(D:\my frames\clip 1.dat)", R"(D:\my frames\clip 1.dat)", R"(D:\my frames\clip 1.BMP)"},
        {R"("clip1.dat" more text)", "clip1.dat", "clip1.BMP"},
        {R"("clip1.dat)", "clip1.dat", "clip1.BMP"},
        {R"("")", "", ".BMP"},
        {"clip1", "clip1", "clip1.BMP"},
        {"clip1.", "clip1.", "clip1.BMP"},
        {"clip1.old.dat", "clip1.old.dat", "clip1.old.BMP"},
        {R"(take.one\clip1)", R"(take.one\clip1)", R"(take.one\clip1.BMP)"},
        {"take.one/clip1", "take.one/clip1", "take.one/clip1.BMP"},
        {".dat", ".dat", ".BMP"},
        {"C:clip1.dat", "C:clip1.dat", "C:clip1.BMP"},
        {"C:", "C:", "C:.BMP"},
        {R"(D:/frames\clip1.dat)", R"(D:/frames\clip1.dat)", R"(D:/frames\clip1.BMP)"},
        {"/home/ann/clip1.dat", "/home/ann/clip1.dat", "/home/ann/clip1.BMP"},
        {"clip1.bmp", "clip1.bmp", "clip1.BMP"},
        {"", "", ".BMP"},
        // Leading bytes 1 to 32 are skipped; trailing blanks are part of the path.
        {"\t \x01 clip1.dat", "clip1.dat", "clip1.BMP"},
        {"clip1.dat  ", "clip1.dat  ", "clip1.BMP"},
        {" \"x y\".dat", "x y", "x y.BMP"},
        {"...", "...", "...BMP"},
        {"-clip.dat", "-clip.dat", "-clip.BMP"},
    };
    for (const auto& c : cases) {
        const Named got = NameFromArgumentText(c.text);
        EXPECT_EQ(got.input, c.input) << "argument text [" << c.text << "]";
        EXPECT_EQ(got.output, c.output) << "argument text [" << c.text << "]";
    }
}

// With an output folder, the bitmap takes the frame's last name there: after
// the last '/', the only separator of folders on POSIX systems. The whole
// path must fit, or the file is refused, never cut.
TEST(Naming, IntoAnOutputFolder) {
    const struct {
        std::string path, folder, output;
    } cases[] = {
        {"a/b/clip1.dat", "out", "out/clip1.BMP"},
        {"a/b/clip1.dat", "out/", "out/clip1.BMP"},
        {"clip1.dat", "/srv/bitmaps", "/srv/bitmaps/clip1.BMP"},
        {R"(take\clip1.dat)", "out", R"(out/take\clip1.BMP)"},
        {"C:clip1.dat", "out", "out/C:clip1.BMP"},
        {"a.b/clip1", "out", "out/clip1.BMP"},
    };
    for (const auto& c : cases) {
        PathBuffer input;
        PathBuffer output;
        ASSERT_EQ(NamePaths(c.path, c.folder, input, output), Naming::Named) << c.path << " into " << c.folder;
        EXPECT_STREQ(input.data(), c.path.c_str());
        EXPECT_STREQ(output.data(), c.output.c_str()) << c.path << " into " << c.folder;
    }

    // The folder, '/', "clip1.BMP" and its NUL: fits exactly, then not.
    const std::string fits(MADE_PATH_SIZE - 1 - 1 - 9, 'f');
    PathBuffer input;
    PathBuffer output;
    EXPECT_EQ(NamePaths("x/clip1.dat", fits, input, output), Naming::Named);
    EXPECT_EQ(std::string(output.data()), fits + "/clip1.BMP");
    const std::string tooLong = fits + "f";
    EXPECT_EQ(NamePaths("x/clip1.dat", tooLong, input, output), Naming::FolderTooLong);
    OutputName name;
    EXPECT_EQ(NameOutput("x/clip1.dat", tooLong, name), Naming::FolderTooLong);
    EXPECT_EQ(name.folder, tooLong) << "a folder too long is still named by notices";
}

TEST(Naming, FromAWindowsCommandLine) {
    const struct {
        std::string commandLine, argumentText;
    } cases[] = {
        {R"(frame2bmp.exe D:\frames\clip1.dat)", R"(D:\frames\clip1.dat)"},
        {R"("C:\Program Files\frame2bmp.exe" "D:\my frames\clip 1.dat")", R"("D:\my frames\clip 1.dat")"},
        {R"("C:\Program Files\frame2bmp.exe"clip1.dat)", "clip1.dat"},  // nothing between
        {"frame2bmp.exe\t\x01  clip1.dat  ", "clip1.dat  "},
        {"frame2bmp.exe", ""},
        {R"("unclosed name clip1.dat)", ""},
        {"", ""},
        {"fr\xe9me.exe clip1.dat", "clip1.dat"},  // bytes above 0x7F belong to the name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimArgumentText(SkipProgramName(c.commandLine)), c.argumentText)
            << "command line [" << c.commandLine << "]";
    }
}

// The platform's limits: on Linux a folder part of up to 4095 bytes (all of
// PATH_MAX but its NUL) and 255-byte names; in the Windows program 255 for
// each part. The largest parts that fit must also rebuild within the buffer.
TEST(SplitPath, KeepsComponentsWholeOrRefuses) {
    const std::string n255(MAX_COMPONENT_LENGTH, 'n');
    const std::string dMax = std::string(MAX_DIRECTORY_LENGTH - 1, 'd') + "/";
    const struct {
        std::string path;
        bool fits;
    } cases[] = {
        {dMax + "clip.dat", true},         // the longest directory
        {"d" + dMax + "clip.dat", false},  // one byte more
        {n255 + ".dat", true},
        {n255 + "n.dat", false},
        {"a." + std::string(MAX_COMPONENT_LENGTH - 1, 'e'), true},  // extension, dot included
        {"a." + std::string(MAX_COMPONENT_LENGTH, 'e'), false},
        {"C:" + dMax + n255 + "." + std::string(MAX_COMPONENT_LENGTH - 1, 'e'), true},  // all at once
        {"C:" + dMax + "/" + n255, false},  // the drive is not part of the directory, '/' is
    };
    for (const auto& c : cases) {
        PathParts parts;
        ASSERT_EQ(SplitPath(c.path, parts), c.fits) << c.path.size() << " bytes";
        if (!c.fits) continue;
        PathBuffer rebuilt;
        ASSERT_TRUE(MakePath(parts.drive, parts.directory, parts.name, parts.extension, rebuilt));
        EXPECT_EQ(std::string(rebuilt.data()), c.path);
    }
}

TEST(MakePath, AddsOnlyTheMissingPunctuation) {
    const struct {
        std::string drive, directory, name, extension, path;
    } cases[] = {
        {"D:", R"(\frames\)", "clip1", ".dat", R"(D:\frames\clip1.dat)"},
        {"D", "frames", "clip1", "dat", R"(D:frames\clip1.dat)"},
        {"Dx", "frames/", "clip1", "", "D:frames/clip1"},
        {"", "", "", ".BMP", ".BMP"},
    };
    for (const auto& c : cases) {
        PathBuffer made;
        ASSERT_TRUE(MakePath(c.drive, c.directory, c.name, c.extension, made));
        EXPECT_EQ(std::string(made.data()), c.path);
    }
    PathBuffer made;
    EXPECT_FALSE(MakePath("", "", std::string(256, 'n'), "", made));
}

// In UTF-8 no byte of a multibyte character is below 0x80, so whole-character
// scanning must agree with the bytes; invalid bytes count one by one.
TEST(Naming, Utf8AndInvalidBytes) {
    const testing::LocaleScope locale("C.UTF-8");
    ASSERT_TRUE(locale.ok());
    const struct {
        std::string text, input, output;
    } cases[] = {
        {"vid\xc3\xa9os/cl\xc3\xa9.dat", "vid\xc3\xa9os/cl\xc3\xa9.dat", "vid\xc3\xa9os/cl\xc3\xa9.BMP"},
        {"\xe6\x98\xa0\xe5\x83\x8f.\xe5\x8e\x9f", "\xe6\x98\xa0\xe5\x83\x8f.\xe5\x8e\x9f",
         "\xe6\x98\xa0\xe5\x83\x8f.BMP"},
        // 0xE3 announces three bytes but 0x5C cannot continue it: the
        // backslash stands alone and separates.
        {"\xe3\\a.b\xff", "\xe3\\a.b\xff", "\xe3\\a.BMP"},
        {"clip1.\xe3", "clip1.\xe3", "clip1.BMP"},  // cut short at the end
    };
    for (const auto& c : cases) {
        const Named got = NameFromArgumentText(c.text);
        EXPECT_EQ(got.input, c.input);
        EXPECT_EQ(got.output, c.output);
    }
}

}  // namespace
}  // namespace frame2bmp
