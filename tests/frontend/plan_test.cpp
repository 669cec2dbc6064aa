/*
 * Tests RunPlan, which takes a list of frame paths and marks each file whose output meets an
 * earlier file's output. For each file it reports whether it waits, the index of the nearest
 * earlier file with the same output (NO_FILE_BEFORE when there is none), and whether a later file
 * meets it. PlanOf runs Make over an argv built from the paths and gathers the three answers file
 * by file. Without an IdentifyFolder callback, folders meet only by their plain spelling. FolderAt
 * fakes a file system, so folders can also meet by identity.
 */
#include "frontend/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frame2bmp {
namespace {

// The plan of a run over `paths`, as file -> (waits, nearest earlier file
// with the same output).
struct Planned {
    // One entry per file, in argument order.
    std::vector<bool> waits;
    std::vector<std::uint32_t> earlier;
    std::vector<bool> metLater;
};

// `named` false means every output goes to standard output.
Planned PlanOf(std::vector<std::string> paths, std::string_view outputFolder = {}, bool named = true,
               RunPlan::IdentifyFolder identify = nullptr) {
    std::vector<char*> argv;
    // The pointers refer to the strings in this by-value copy of `paths`, so they stay valid until
    // the function returns.
    for (std::string& path : paths) argv.push_back(path.data());
    RunPlan plan;
    EXPECT_TRUE(plan.Make(argv, outputFolder, named, identify));
    Planned planned;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        planned.waits.push_back(plan.Waits(i));
        planned.earlier.push_back(plan.Earlier()[i]);
        planned.metLater.push_back(plan.MetLater(i));
    }
    return planned;
}

// The marker for a file with no earlier file of the same output.
constexpr std::uint32_t NONE = NO_FILE_BEFORE;

TEST(RunPlan, FilesThatMeetEarlierOnes) {
    const struct {
        std::string label;
        std::vector<std::string> paths;
        std::string outputFolder;
        std::vector<bool> waits;
        std::vector<std::uint32_t> earlier;
    } cases[] = {
        {"apart", {"a.dat", "b.dat", "c/a.dat"}, "", {false, false, false}, {NONE, NONE, NONE}},
        {"one folder for all",
         {"x/a.dat", "b.dat", "y/a.dat", "./x//a.dat"},
         "out",
         {false, false, true, true},
         {NONE, NONE, 0, 2}},
        {"a frame without extension beside one with", {"b", "b.dat"}, "", {false, true}, {NONE, 0}},
        {"one frame twice, spelt apart", {"a.dat", "./a.dat"}, "", {false, true}, {NONE, 0}},
        {"an earlier bitmap given as a frame", {"a.dat", "a.BMP"}, "", {false, true}, {NONE, 0}},
        {"a bitmap given before its frame", {"a.BMP", "a.dat"}, "", {false, true}, {NONE, 0}},
        {"standard input meets nothing", {"-", "-"}, "", {false, false}, {NONE, NONE}},
    };
    // In "one folder for all", the outputs are out/a.BMP, out/b.BMP, out/a.BMP and out/a.BMP. File
    // 2 meets file 0, while file 3 points to file 2, its nearest match, and not to file 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Planned planned = PlanOf(c.paths, c.outputFolder);
        EXPECT_EQ(planned.waits, c.waits);
        EXPECT_EQ(planned.earlier, c.earlier);
    }
    // All to standard output (-c): no name meets another.
    const Planned toOutput = PlanOf({"a.dat", "a.dat"}, {}, false);
    EXPECT_EQ(toOutput.waits, (std::vector<bool>{false, false}));
}

// Folders as a file system would tell them: the current one under four
// spellings, x another; "gone/" cannot be looked at.
FileIdentity FolderAt(const char* path) {
    const std::string folder = path;
    // Four spellings give one identity, and "x/" gives a different one. Any other folder gets the
    // empty identity, which stands for a folder that cannot be looked at.
    if (folder == "." || folder == "x/../" || folder == "lnk/" || folder == "/home/u/") return {7, 2};
    if (folder == "x/") return {7, 3};
    return {};
}

// With the folders' identities: every spelling of one folder meets, and
// names in it whatever the case of their letters; a folder that cannot be
// looked at meets by its spelling.
TEST(RunPlan, FoldersMeetByIdentity) {
    const struct {
        std::string label;
        std::vector<std::string> paths;
        std::string outputFolder;
        std::vector<bool> waits;
        std::vector<std::uint32_t> earlier;
        std::vector<bool> metLater;
    } cases[] = {
        {"one folder, four spellings",
         {"a.dat", "x/../a.raw", "lnk/a", "/home/u/a.yuv"},
         "",
         {false, true, true, true},
         {NONE, 0, 1, 2},
         {true, true, true, false}},
        {"another folder", {"a.dat", "x/a.dat"}, "", {false, false}, {NONE, NONE}, {false, false}},
        {"letters of another case",
         {"a.dat", "b.dat", "A.raw"},
         "",
         {false, false, true},
         {NONE, NONE, 0},
         {true, false, false}},
        {"a bitmap by another spelling given as a frame",
         {"a.dat", "lnk/a.BMP"},
         "",
         {false, true},
         {NONE, 0},
         {true, false}},
        {"a folder not looked at",
         {"gone/a.dat", "gone/a.raw", "gone//A.raw"},
         "",
         {false, true, true},
         {NONE, 0, 1},
         {true, true, false}},
        {"one output folder", {"x/a.dat", "a.dat"}, "lnk", {false, true}, {NONE, 0}, {true, false}},
    };
    // In "letters of another case", "A.raw" meets "a.dat" (index 0) and not "b.dat". So only file
    // 0 is met later.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Planned planned = PlanOf(c.paths, c.outputFolder, true, FolderAt);
        EXPECT_EQ(planned.waits, c.waits);
        EXPECT_EQ(planned.earlier, c.earlier);
        EXPECT_EQ(planned.metLater, c.metLater);
    }
}

TEST(RunPlan, PlainSpellings) {
    // Repeated slashes and "." parts are ignored, but ".." is not resolved and letter case still
    // counts.
    EXPECT_TRUE(SamePlainPath("out/a.BMP", "./out//a.BMP"));
    EXPECT_TRUE(SamePlainPath("/a/./b", "/a/b"));
    EXPECT_FALSE(SamePlainPath("a/../b", "b"));
    EXPECT_FALSE(SamePlainPath("a.BMP", "a.bmp"));
}

}  // namespace
}  // namespace frame2bmp
