// The random part of a temporary file's name, the same on every system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frame2bmp {

// Suffixes of letters and digits, in lower case only: Windows' names ignore
// case. A suffix only has to differ from the names already in a folder, as
// a temporary file never takes an existing name, so a seed from a clock
// and the process is enough; the next suffix is tried when one is taken.
class RandomSuffixes {
public:
    // The usual length; a name with less room takes a shorter one.
    static constexpr std::size_t LENGTH = 6;

    explicit RandomSuffixes(std::uint64_t seed) : state_(seed) {}

    // Writes the next suffix at `text`: `length` characters and a NUL.
    void Next(char* text, std::size_t length = LENGTH);

private:
    std::uint64_t state_;
};

}  // namespace frame2bmp
