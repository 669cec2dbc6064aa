// The calls a bitmap's writing makes where the names are as a run expects
// them (strace): a look at a name only where it may be taken, and what a
// replacement asks once a folder or not at all, without changing what the
// run does or says.

#include <unistd.h>

#include <algorithm>

#include "fixture.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

// What a run did at the bitmap NAME.BMP, in the order of its calls.
struct AtName {
    int look = -1;    // the first look at the name (a status, links not followed)
    int linked = -1;  // the first link made at the name
};

AtName CallsAt(const std::vector<CallSite>& sites, const std::string& name) {
    AtName at;
    const std::string quoted = "\"" + name + "\"";
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const CallSite& site = sites[i];
        if (site.shown.find(quoted) == std::string::npos) continue;
        const bool look = site.call == "newfstatat" && site.shown.find("AT_SYMLINK_NOFOLLOW") != std::string::npos;
        if (look && at.look < 0) at.look = static_cast<int>(i);
        if (site.call == "linkat" && at.linked < 0) at.linked = static_cast<int>(i);
    }
    return at;
}

int Count(const std::vector<CallSite>& sites, const std::string& call) {
    return static_cast<int>(
        std::count_if(sites.begin(), sites.end(), [&](const CallSite& site) { return site.call == call; }));
}

// A run expects its names free: a new bitmap is linked at once, its name
// looked at only when the link finds it taken. Once one was, the run looks
// first, so that a run over frames whose bitmaps stand does not convert and
// write each for nothing; -n always looks first. What the run says is what
// looking first would have made it say.
TEST_F(ProgramTest, ANameIsLookedAtOnlyWhereItMayBeTaken) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    for (const char* frame : {"a.dat", "b.dat", "c.dat"}) WriteFile(At(frame), FixtureFrame());
    const auto prepare = [&] {
        for (const char* bitmap : {"a.BMP", "b.BMP", "c.BMP"}) fs::remove(At(bitmap));
        WriteFile(At("b.BMP"), OtherBitmap(7));
    };
    prepare();
    const RunOptions run({FRAME2BMP_BINARY, "-j", "1", "a.dat", "b.dat", "c.dat"}, "", dir_.string());
    const std::vector<CallSite> sites = CallSites(run);
    const AtName a = CallsAt(sites, "a.BMP");
    const AtName b = CallsAt(sites, "b.BMP");
    const AtName c = CallsAt(sites, "c.BMP");
    EXPECT_GE(a.linked, 0);
    EXPECT_LT(a.look, 0) << "a free name was looked at: " << sites[static_cast<std::size_t>(a.look)].shown;
    EXPECT_GE(b.look, 0);
    EXPECT_LT(b.linked, b.look) << "the taken name was looked at before its link";
    EXPECT_GE(c.look, 0);
    EXPECT_LT(c.look, c.linked) << "after a taken name, a name is looked at first";

    prepare();
    const RunResult r = RunProgram(run);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, NotReplaced("b.dat", "b.BMP"));
    EXPECT_TRUE(SameBytes(ReadFile(At("a.BMP")), ExpectedBitmap()));
    EXPECT_TRUE(SameBytes(ReadFile(At("b.BMP")), OtherBitmap(7)));
    EXPECT_TRUE(SameBytes(ReadFile(At("c.BMP")), ExpectedBitmap()));

    prepare();
    const AtName kept = CallsAt(CallSites({{FRAME2BMP_BINARY, "-n", "a.dat"}, "", dir_.string()}), "a.BMP");
    EXPECT_GE(kept.look, 0);
    EXPECT_LT(kept.look, kept.linked) << "-n converts only once it saw the name free";
}

// -f replaces what it finds as it opens it, without a look before; a new
// file that has its owner and group already is given none; the folder's
// append-only and immutable attributes are read once for all its files.
// Once the folder is known to make unnamed files, a replacement bound for a
// flush group is made under its temporary name at once, not unnamed and
// linked to it after.
TEST_F(ProgramTest, AReplacementAsksWhatItMustOnce) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    for (const char* frame : {"a.dat", "b.dat"}) WriteFile(At(frame), FixtureFrame());
    for (const char* bitmap : {"a.BMP", "b.BMP"}) WriteFile(At(bitmap), OtherBitmap(7));
    const RunOptions run({FRAME2BMP_BINARY, "-f", "-j", "1", "a.dat", "b.dat"}, "", dir_.string());
    const std::vector<CallSite> sites = CallSites(run);
    EXPECT_LT(CallsAt(sites, "a.BMP").look, 0);
    EXPECT_LT(CallsAt(sites, "b.BMP").look, 0);
    EXPECT_EQ(Count(sites, "fchown"), 0);
    // The folder's attributes: a statx that asks for the type alone.
    EXPECT_EQ(std::count_if(sites.begin(), sites.end(),
                            [](const CallSite& site) {
                                return site.call == "statx" && site.shown.find(", STATX_TYPE, {") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(Count(sites, "renameat"), 2);
    EXPECT_EQ(Count(sites, "linkat"), 1);

    for (const char* bitmap : {"a.BMP", "b.BMP"}) WriteFile(At(bitmap), OtherBitmap(7));
    EXPECT_EQ(RunProgram(run).err, "");
    for (const char* bitmap : {"a.BMP", "b.BMP"}) EXPECT_TRUE(SameBytes(ReadFile(At(bitmap)), ExpectedBitmap()));
}

}  // namespace
}  // namespace frame2bmp::testing
