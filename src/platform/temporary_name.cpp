#include "platform/temporary_name.h"

#include <cstdio>

namespace frame2bmp {

bool NextTemporaryName(char (&name)[MAX_COMPONENT_LENGTH + 1], std::string_view outputName, RandomSuffixes& random,
                       std::size_t room) {
    constexpr std::string_view MARK = ".frame2bmp-";
    constexpr std::size_t RANDOM = RandomSuffixes::LENGTH;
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
        name[0] = '.';
        random.Next(name + 1, room - 1);
    } else {
        return false;
    }
    return true;
}

}  // namespace frame2bmp
