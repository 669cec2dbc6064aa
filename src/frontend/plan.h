// Which frames of a run meet earlier ones by their names, worked out before
// the run from the names alone, in a few words a file (plain arrays: an
// allocation that fails is told, never an abort).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace frame2bmp {

inline constexpr std::uint32_t NO_FILE_BEFORE = UINT32_MAX;

class RunPlan {
public:
    RunPlan() = default;
    ~RunPlan();
    RunPlan(const RunPlan&) = delete;
    RunPlan& operator=(const RunPlan&) = delete;

    // Plans the run over `paths`, whose bitmaps go into `outputFolder` (or
    // beside them); `named` false: every bitmap goes to standard output, and
    // no name meets another. False when the memory cannot be had.
    bool Make(std::span<char* const> paths, std::string_view outputFolder, bool named);
    bool Made() const { return earlier_ != nullptr; }

    // A file whose input or output is an earlier file's input or output:
    // converted only at its turn, after every earlier one.
    bool Waits(std::size_t file) const { return waits_ != nullptr && waits_[file] != 0; }
    // The nearest earlier file with the same output, or NO_FILE_BEFORE; the
    // driver keeps here, after each file's turn, whichever file's bitmap then
    // stands at the name.
    std::uint32_t& Earlier(std::size_t file) { return earlier_[file]; }

private:
    std::uint8_t* waits_ = nullptr;
    std::uint32_t* earlier_ = nullptr;
};

// Whether two paths are spelt the same but for "./" steps and repeated '/'.
// Other spellings of one file (a link, "dir/../a.dat") are not told apart.
bool SamePlainPath(std::string_view a, std::string_view b);

}  // namespace frame2bmp
