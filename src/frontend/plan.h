// Which frames of a run may meet earlier ones at their names, worked out
// before the run, in a few words a file (plain arrays: an allocation that
// fails is told, never an abort). A name is its folder, by identity where
// that can be learnt (every spelling of one folder meets: "x/..", a link, a
// bind mount, the absolute path), and its last name with ASCII letters of
// either case alike, as a case-insensitive file system (FAT) finds them. A
// meeting is only a possibility: whether a file is an earlier one's bitmap
// is found at its turn, by the file's identity.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.h"
#include "platform/owned_array.h"

namespace frame2bmp {

inline constexpr std::uint32_t NO_FILE_BEFORE = UINT32_MAX;

class RunPlan {
public:
    RunPlan() = default;
    RunPlan(const RunPlan&) = delete;
    RunPlan& operator=(const RunPlan&) = delete;

    // The identity of the folder at a path; unknown when it cannot be had.
    using IdentifyFolder = FileIdentity (*)(const char* path);

    // Plans the run over `paths`, whose bitmaps go into `outputFolder` (or
    // beside them); `named` false: every bitmap goes to standard output, and
    // no name meets another. Without `identify`, folders are told apart as
    // spelt, but for "./" steps and repeated '/'. False when the memory
    // cannot be had.
    bool Make(std::span<char* const> paths, std::string_view outputFolder, bool named,
              IdentifyFolder identify = nullptr);
    bool Made() const { return !earlier_.Empty(); }

    // A file whose input or output may be an earlier file's input or
    // output: converted only at its turn, after every earlier one.
    bool Waits(std::size_t file) const { return !waits_.Empty() && (waits_[file] & WAITS) != 0; }
    // A file whose output a later file's output may be.
    bool MetLater(std::size_t file) const { return !waits_.Empty() && (waits_[file] & MET_LATER) != 0; }
    // Whether any output may meet another.
    bool AnyMet() const { return anyMet_; }
    // For each file, the nearest earlier file whose output may be its own,
    // or NO_FILE_BEFORE.
    std::span<const std::uint32_t> Earlier() const { return earlier_.Span(); }

private:
    static constexpr std::uint8_t WAITS = 1;
    static constexpr std::uint8_t MET_LATER = 2;

    OwnedArray<std::uint8_t> waits_;
    bool anyMet_ = false;
    OwnedArray<std::uint32_t> earlier_;
};

// Whether two paths are spelt the same but for "./" steps and repeated '/'
// (how folders that cannot be looked at are told apart). Other spellings
// of one file (a link, "dir/../a.dat") are not told apart.
bool SamePlainPath(std::string_view a, std::string_view b);

}  // namespace frame2bmp
