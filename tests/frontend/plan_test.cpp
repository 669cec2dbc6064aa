#include "frontend/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frame2bmp {
namespace {

// The plan of a run over `paths`, as file -> (waits, nearest earlier file
// with the same output).
struct Planned {
    std::vector<bool> waits;
    std::vector<std::uint32_t> earlier;
};

Planned PlanOf(std::vector<std::string> paths, std::string_view outputFolder = {}, bool named = true) {
    std::vector<char*> argv;
    for (std::string& path : paths) argv.push_back(path.data());
    RunPlan plan;
    EXPECT_TRUE(plan.Make(argv, outputFolder, named));
    Planned planned;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        planned.waits.push_back(plan.Waits(i));
        planned.earlier.push_back(plan.Earlier(i));
    }
    return planned;
}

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
        {"one folder for all", {"x/a.dat", "b.dat", "y/a.dat", "./x//a.dat"}, "out",
         {false, false, true, true}, {NONE, NONE, 0, 2}},
        {"a frame without extension beside one with", {"b", "b.dat"}, "", {false, true}, {NONE, 0}},
        {"one frame twice, spelt apart", {"a.dat", "./a.dat"}, "", {false, true}, {NONE, 0}},
        {"an earlier bitmap given as a frame", {"a.dat", "a.BMP"}, "", {false, true}, {NONE, 0}},
        {"a bitmap given before its frame", {"a.BMP", "a.dat"}, "", {false, true}, {NONE, 0}},
        {"standard input meets nothing", {"-", "-"}, "", {false, false}, {NONE, NONE}},
    };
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

TEST(RunPlan, PlainSpellings) {
    EXPECT_TRUE(SamePlainPath("out/a.BMP", "./out//a.BMP"));
    EXPECT_TRUE(SamePlainPath("/a/./b", "/a/b"));
    EXPECT_FALSE(SamePlainPath("a/../b", "b"));
    EXPECT_FALSE(SamePlainPath("a.BMP", "a.bmp"));
}

}  // namespace
}  // namespace frame2bmp
