/*
 * Builds and recognises the hidden names a new file has before it takes the output's name.
 * NextTemporaryName picks the longest form that fits; IsTemporaryName accepts only the forms that
 * end in MARK and a suffix of lowercase letters and digits.
 */
#include "platform/temporary_name.h"

#include <cstdio>

namespace frame2bmp {
namespace {

constexpr std::string_view MARK = ".frame2bmp-";

}  // namespace

bool NextTemporaryName(char (&name)[MAX_COMPONENT_LENGTH + 1], std::string_view outputName, RandomSuffixes& random,
                       std::size_t room) {
    constexpr std::size_t RANDOM = RandomSuffixes::LENGTH;
    // The full form is a leading dot, the output's name, the mark and the suffix: for "clip1.BMP"
    // that is 1 + 9 + 11 plus the suffix's length.
    const std::size_t whole = 1 + outputName.size() + MARK.size() + RANDOM;
    if (whole <= room && whole <= MAX_COMPONENT_LENGTH) {
        char suffix[RANDOM + 1];
        random.Next(suffix);
        std::snprintf(name, sizeof name, ".%.*s%.*s%s", static_cast<int>(outputName.size()), outputName.data(),
                      static_cast<int>(MARK.size()), MARK.data(), suffix);
    } else if (room >= MARK.size() + RANDOM) {
        char suffix[RANDOM + 1];
        random.Next(suffix);
        std::snprintf(name, sizeof name, "%.*s%s", static_cast<int>(MARK.size()), MARK.data(), suffix);
    } else if (room >= 2) {
        // With no room for the mark, the name is a dot and as many random characters as room
        // allows; IsTemporaryName never accepts such a name.
        name[0] = '.';
        random.Next(name + 1, room - 1);
    } else {
        // Under 2 bytes leaves no place for a dot and one character.
        return false;
    }
    return true;
}

bool IsTemporaryName(std::string_view name) {
    constexpr std::size_t RANDOM = RandomSuffixes::LENGTH;
    // The size check keeps both the mark's pointer and front() inside the name.
    if (name.size() < MARK.size() + RANDOM || name.front() != '.') return false;
    // The mark sits just before the suffix at the very end, so anything may stand between the
    // leading dot and it.
    const char* const mark = name.data() + name.size() - RANDOM - MARK.size();
    for (const char* c = mark + MARK.size(); c != name.data() + name.size(); ++c) {
        if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))) return false;
    }
    return std::string_view(mark, MARK.size()) == MARK;
}

}  // namespace frame2bmp
