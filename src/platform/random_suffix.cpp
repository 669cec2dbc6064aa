/*
 * Fills a temporary name's suffix from a 64-bit state advanced once per character, so one seed
 * always yields the same run of suffixes.
 */
#include "platform/random_suffix.h"

namespace frame2bmp {

void RandomSuffixes::Next(char* text, std::size_t length) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = 0; i < length; ++i) {
        state_ += 0x9E3779B97F4A7C15ULL;  // splitmix64
        std::uint64_t mixed = state_;
        mixed = (mixed ^ mixed >> 30) * 0xBF58476D1CE4E5B9ULL;
        mixed = (mixed ^ mixed >> 27) * 0x94D049BB133111EBULL;
        mixed ^= mixed >> 31;
        // sizeof counts the NUL, so the modulus is 36 and the terminator is never picked.
        text[i] = LETTERS[mixed % (sizeof LETTERS - 1)];
    }
    // `text` needs room for length + 1 bytes.
    text[length] = '\0';
}

}  // namespace frame2bmp
