// Names of many test files: "f3.dat", "d/m12" and the like.
#pragma once

#include <string>
#include <string_view>

namespace frame2bmp::testing {

// `prefix`, the number in decimal, then `suffix`. (Built by append: GCC 12
// warns wrongly of "f" + std::to_string(i).)
inline std::string Numbered(std::string_view prefix, int number, std::string_view suffix = "") {
    return std::string(prefix).append(std::to_string(number)).append(suffix);
}

}  // namespace frame2bmp::testing
