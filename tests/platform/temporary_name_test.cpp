// The temporary name a new file has before it takes the output's name: the
// one rule both programs use, with its fallbacks for a long output name and,
// in the Windows program, for a folder that leaves little room in a path.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "path_limits.h"
#include "platform/temporary_name.h"

namespace frame2bmp {
namespace {

// Whether `text` is `length` letters and digits in lower case.
bool IsSuffix(const std::string& text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

struct NameCase {
    const char* label;
    std::size_t outputLength;  // of an output name of that many 'c's
    std::size_t room;
    // What the name must be: its part before the random suffix ("" for the
    // output's own name, as ".NAME.frame2bmp-"), and the suffix's length.
    const char* before;
    std::size_t suffixLength;
};

constexpr std::size_t RANDOM = RandomSuffixes::LENGTH;
// ".NAME.frame2bmp-XXXXXX" is 18 bytes longer than NAME.
constexpr std::size_t LONGEST_KEPT = MAX_COMPONENT_LENGTH - 18;

TEST(TemporaryName, KeepsTheOutputsNameWhereItFitsAndFallsBackWhereNot) {
    const NameCase cases[] = {
        {"a short name", 9, NO_PATH_ROOM_LIMIT, nullptr, RANDOM},
        {"the longest name kept", LONGEST_KEPT, NO_PATH_ROOM_LIMIT, nullptr, RANDOM},
        {"a name one byte longer", LONGEST_KEPT + 1, NO_PATH_ROOM_LIMIT, ".frame2bmp-", RANDOM},
        {"the longest name", MAX_COMPONENT_LENGTH, NO_PATH_ROOM_LIMIT, ".frame2bmp-", RANDOM},
        {"room for the name exactly", 9, 27, nullptr, RANDOM},
        {"room one byte short of the name", 9, 26, ".frame2bmp-", RANDOM},
        {"room for the mark exactly", 9, 17, ".frame2bmp-", RANDOM},
        {"room one byte short of the mark", 9, 16, ".", 15},
        {"room for a dot and one character", 9, 2, ".", 1},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string output(c.outputLength, 'c');
        const std::string before = c.before != nullptr ? c.before : "." + output + ".frame2bmp-";
        RandomSuffixes random(42);
        char name[MAX_COMPONENT_LENGTH + 1];
        ASSERT_TRUE(NextTemporaryName(name, output, random, c.room));
        const std::string made = name;
        ASSERT_EQ(made.compare(0, before.size(), before), 0) << made;
        EXPECT_TRUE(IsSuffix(made.substr(before.size()), c.suffixLength)) << made;
        EXPECT_LE(made.size(), c.room);
        EXPECT_LE(made.size(), MAX_COMPONENT_LENGTH);
    }
}

TEST(TemporaryName, NoneWhereTheFolderLeavesNoRoom) {
    for (const std::size_t room : {std::size_t{0}, std::size_t{1}}) {
        RandomSuffixes random(42);
        char name[MAX_COMPONENT_LENGTH + 1];
        EXPECT_FALSE(NextTemporaryName(name, "clip1.BMP", random, room)) << room;
    }
}

// A name that was taken is tried again with another.
TEST(TemporaryName, EachTryAFreshName) {
    RandomSuffixes random(42);
    char first[MAX_COMPONENT_LENGTH + 1];
    char second[MAX_COMPONENT_LENGTH + 1];
    ASSERT_TRUE(NextTemporaryName(first, "clip1.BMP", random));
    ASSERT_TRUE(NextTemporaryName(second, "clip1.BMP", random));
    EXPECT_NE(std::string(first), std::string(second));
}

// A cleaner looks only at the names the program makes: every one it makes
// with the usual suffix, and nothing that merely looks alike.
TEST(TemporaryName, OnlyTheProgramsOwnNamesAreTakenForTemporaries) {
    RandomSuffixes random(7);
    for (const std::size_t length : {std::size_t{1}, std::size_t{9}, LONGEST_KEPT, LONGEST_KEPT + 1}) {
        char name[MAX_COMPONENT_LENGTH + 1];
        ASSERT_TRUE(NextTemporaryName(name, std::string(length, 'c'), random));
        EXPECT_TRUE(IsTemporaryName(name)) << name;
    }
    for (const char* name :
         {"clip1.BMP", ".clip1.BMP", ".clip1.BMP.frame2bmp-", ".clip1.BMP.frame2bmp-k3qz7",
          ".clip1.BMP.frame2bmp-K3QZ7A", ".clip1.BMP.frame2bmp-k3qz7a~", "clip1.BMP.frame2bmp-k3qz7a",
          ".clip1.BMP-frame2bmp-k3qz7a", ".k3qz7a", ".frame2bmp-k3q.z7"}) {
        EXPECT_FALSE(IsTemporaryName(name)) << name;
    }
}

}  // namespace
}  // namespace frame2bmp
