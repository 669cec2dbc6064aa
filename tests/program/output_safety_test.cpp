// What stands at the output's name is never lost or written through: a run
// killed at any system call, links planted at the name, files of other
// users and modes, and two runs racing for one name.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

#include "fixture.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

TEST_F(ProgramTest, KilledAtAnySystemCallLeavesTheOldOrTheWholeNew) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const Bytes bitmap = ExpectedBitmap();
    const fs::path work = At("work");
    const auto fresh = [&] {
        fs::remove_all(work);
        fs::create_directory(work);
        return work;
    };
    // Only a replacement may leave its complete new file under its
    // temporary name, if killed between naming it and renaming it.
    const auto left = [&](const fs::path& folder, Before before) {
        int temporary = 0;
        for (const auto& name : Names(folder)) {
            if (name == "clip1.BMP" || name == "clip1.dat") continue;
            ++temporary;
            EXPECT_NE(before, Before::Nothing) << "left " << name;
            EXPECT_EQ(name.rfind(".clip1.BMP.frame2bmp-", 0), 0u) << name;
            EXPECT_TRUE(SameBytes(ReadFile(folder / name), bitmap)) << name;
        }
        EXPECT_LE(temporary, 1);
        return std::string(temporary ? " and a temporary file" : "");
    };
    KillAtEveryCall("Killed at every system call of a run:", fresh, left);
}

TEST_F(OtherUsersTest, PlantedLinksAreReplacedNeverFollowed) {
    const Bytes secret = {'s', 'e', 'c', 'r', 'e', 't'};
    WriteFile(At("victim/secret"), secret);
    Own(At("victim/secret"), 0, 0600);
    const struct {
        std::string label;
        fs::path target;
    } links[] = {{"a link that leads nowhere", At("victim/created")},
                 {"a link to a file only root may read", At("victim/secret")}};
    for (const auto& link : links) {
        SCOPED_TRACE(link.label);
        fs::create_symlink(link.target, At("shared/clip1.BMP"));
        Own(At("shared/clip1.BMP"), NOBODY, 0);
        // Asked about like any file; No leaves the link as it was.
        EXPECT_EQ(RunAsIs(As("root", {"clip1.dat"}, "n\n", At("shared")), 1).err, REPLACE_PROMPT);
        EXPECT_EQ(fs::read_symlink(At("shared/clip1.BMP")), link.target);
        EXPECT_EQ(RunIn("root", "y\n").err, REPLACE_PROMPT);
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(At("shared/clip1.BMP"))));
        EXPECT_TRUE(SameBytes(ReadFile(At("shared/clip1.BMP")), ExpectedBitmap()));
        fs::remove(At("shared/clip1.BMP"));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("victim/created"))));
    EXPECT_TRUE(SameBytes(ReadFile(At("victim/secret")), secret));
}

// The name is free when the run begins; a link appears while the run waits
// at the call that makes the output's file, unnamed. The run does not write
// through it: naming the new file finds the name taken, so it looks, asks,
// and replaces the link.
//
// A program that opened the output's name to write it (O_CREAT without
// O_EXCL, or O_TRUNC) would follow the link and make victim/created; one
// that named its file over whatever had appeared would leave a link-free
// bitmap but ask nothing. Either fails below: the question is only asked
// once the name was found taken.
TEST_F(OtherUsersTest, ALinkPlantedAsTheFileIsMadeIsNotWrittenThrough) {
    const RunOptions options = As("root", {"clip1.dat"}, "y\n", At("shared"));
    fs::remove(At("shared/clip1.BMP"));
    const std::vector<CallSite> sites = CallSites(options);
    const auto made = std::find_if(sites.begin(), sites.end(), [](const CallSite& site) {
        return site.call == "openat" && site.shown.find("O_TMPFILE") != std::string::npos;
    });
    ASSERT_NE(made, sites.end()) << "no unnamed file made for clip1.BMP";
    ASSERT_TRUE(CanHoldAt(made->call));
    fs::remove(At("shared/clip1.BMP"));

    const auto plant = [this] {
        fs::create_symlink(At("victim/created"), At("shared/clip1.BMP"));
        Own(At("shared/clip1.BMP"), NOBODY, 0);
    };
    bool held = false;
    const RunResult r = RunHeldAt(options, *made, At("bin/frame2bmp"), plant, held);
    ASSERT_TRUE(held) << "the run was never seen waiting at " << made->shown;
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, REPLACE_PROMPT);
    EXPECT_FALSE(fs::exists(fs::symlink_status(At("victim/created"))));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(At("shared/clip1.BMP"))));
    EXPECT_TRUE(SameBytes(ReadFile(At("shared/clip1.BMP")), ExpectedBitmap()));
    EXPECT_EQ(Names(At("shared")), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
}

TEST_F(OtherUsersTest, AHardLinkToTheInputKeepsTheFrame) {
    fs::create_hard_link(At("shared/clip1.dat"), At("shared/clip1.BMP"));
    EXPECT_EQ(RunIn("root", "y\n").err, REPLACE_PROMPT);
    EXPECT_TRUE(SameBytes(ReadFile(At("shared/clip1.dat")), FixtureFrame()));
    EXPECT_TRUE(SameBytes(ReadFile(At("shared/clip1.BMP")), ExpectedBitmap()));
}

// Replacing keeps the old file's permissions and owner, and never gets
// round a file's own write protection.
TEST_F(OtherUsersTest, ModesAndOwners) {
    const Bytes old = {'o', 'l', 'd'};
    const struct {
        std::string label;
        mode_t mode;
        std::string user, answer, err;
        bool replaced;
        int status;
    } cases[] = {
        {"0640 of nobody's, replaced by root", 0640, "root", "y\n", REPLACE_PROMPT, true, 0},
        {"0640, replaced by its owner", 0640, "nobody", "y\n", REPLACE_PROMPT, true, 0},
        {"read-only 0444", 0444, "nobody", "y\n",
         REPLACE_PROMPT + Line("clip1.dat", "Can't create file clip1.BMP: Permission denied"), false, 1},
        {"unreadable 0200, No", 0200, "nobody", "n\n", REPLACE_PROMPT, false, 1},
        {"unreadable 0200, Yes", 0200, "nobody", "y\n", REPLACE_PROMPT, true, 0},
    };
    Own(At("shared/clip1.dat"), NOBODY, 0644);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(At("shared/clip1.BMP"), old);
        Own(At("shared/clip1.BMP"), NOBODY, c.mode);
        EXPECT_EQ(RunAsIs(As(c.user, {"clip1.dat"}, c.answer, At("shared")), c.status).err, c.err);
        EXPECT_TRUE(SameBytes(ReadFile(At("shared/clip1.BMP")), c.replaced ? ExpectedBitmap() : old));
        const struct stat now = Status(At("shared/clip1.BMP"));
        EXPECT_EQ(now.st_mode & 07777, c.mode);
        EXPECT_EQ(now.st_uid, NOBODY);
        EXPECT_EQ(now.st_gid, NOBODY);
        EXPECT_EQ(Names(At("shared")), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
        fs::remove(At("shared/clip1.BMP"));
    }
}

// Where no new file can take the name, a file the user may write is
// written in place.
TEST_F(OtherUsersTest, WritableFileInAFolderThatIsNot) {
    Own(At("shared/clip1.dat"), NOBODY, 0644);
    WriteFile(At("shared/clip1.BMP"), {1, 2, 3});
    Own(At("shared/clip1.BMP"), NOBODY, 0644);
    fs::permissions(At("shared"), fs::perms(0755));
    EXPECT_EQ(RunIn("nobody", "y\n").err, REPLACE_PROMPT);
    EXPECT_TRUE(SameBytes(ReadFile(At("shared/clip1.BMP")), ExpectedBitmap()));
    // Nothing there, and nowhere to make it.
    fs::remove(At("shared/clip1.BMP"));
    EXPECT_EQ(RunIn("nobody", "").err, Line("clip1.dat", "Can't create file clip1.BMP: Permission denied"));

    // A sticky folder, as /tmp is, lets only a file's owner replace it; a
    // file of root's that nobody may write is still written, in place.
    fs::permissions(At("shared"), fs::perms(01777));
    WriteFile(At("shared/clip1.BMP"), {1, 2, 3});
    Own(At("shared/clip1.BMP"), 0, 0666);
    EXPECT_EQ(RunIn("nobody", "y\n").err, REPLACE_PROMPT);
    EXPECT_TRUE(SameBytes(ReadFile(At("shared/clip1.BMP")), ExpectedBitmap()));
    EXPECT_EQ(Status(At("shared/clip1.BMP")).st_uid, 0u);
    EXPECT_EQ(Names(At("shared")), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
}

// Frames in a folder the user may only read: no bitmap can be made beside
// them, and the line says why. -o writes them into another folder by the
// same rules: a new bitmap appears whole, an old one is asked about and
// replaced, and nothing else is left there.
TEST_F(OtherUsersTest, OutputFolderForFramesInAReadOnlyFolder) {
    fs::create_directory(At("frames"));
    WriteFile(At("frames/clip1.dat"), FixtureFrame());
    WriteFile(At("frames/clip2.dat"), FixtureFrame());
    fs::permissions(At("frames"), fs::perms(0555));
    fs::create_directory(At("bitmaps"));
    Own(At("bitmaps"), NOBODY, 0755);
    WriteFile(At("bitmaps/clip2.BMP"), {'o', 'l', 'd'});
    Own(At("bitmaps/clip2.BMP"), NOBODY, 0644);
    const auto run = [&](std::vector<std::string> args, std::string answer, int status) {
        return RunAsIs(As("nobody", std::move(args), std::move(answer), At("frames")), status);
    };
    EXPECT_EQ(run({"clip1.dat"}, "", 1).err, Line("clip1.dat", "Can't create file clip1.BMP: Permission denied"));
    EXPECT_EQ(run({"-o", "../bitmaps", "clip1.dat", "clip2.dat"}, "y\n", 0).err,
              Prompt("clip2.dat", "../bitmaps/clip2.BMP"));
    EXPECT_TRUE(SameBytes(ReadFile(At("bitmaps/clip1.BMP")), ExpectedBitmap()));
    EXPECT_TRUE(SameBytes(ReadFile(At("bitmaps/clip2.BMP")), ExpectedBitmap()));
    EXPECT_EQ(Names(At("bitmaps")), (std::vector<std::string>{"clip1.BMP", "clip2.BMP"}));
    EXPECT_EQ(Names(At("frames")), (std::vector<std::string>{"clip1.dat", "clip2.dat"}));
}

// One run fails while another finishes the same output: the failure
// removes nothing of the other's. The failing run is held at its first
// write of the bitmap, which then fails as on a full device, while the
// other run makes the bitmap and names it. (The failing run keeps what it
// finds, so that it looks at the name first and fails as it writes; a run
// that links first would, finding the name taken after its failure, say
// so instead.)
TEST_F(ProgramTest, AFailedRunLeavesAnotherRunsBitmap) {
    if (UNDER_EMULATOR) GTEST_SKIP() << STRACE_UNDER_EMULATOR;
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    // The failing run's own copy of the program, by which it is found held.
    fs::create_directory(At("bin"));
    fs::copy_file(FRAME2BMP_BINARY, At("bin/frame2bmp"));
    const fs::path work = At("work");
    fs::create_directory(work);
    WriteFile(work / "clip1.dat", FixtureFrame());
    const RunOptions failing({At("bin/frame2bmp").string(), "-n", "clip1.dat"}, "", work.string());
    const std::vector<CallSite> sites = CallSites(failing);
    fs::remove(work / "clip1.BMP");
    const auto write = std::find_if(sites.begin(), sites.end(),
                                    [](const CallSite& site) { return site.call == "writev"; });
    ASSERT_NE(write, sites.end()) << "the run wrote its bitmap by no writev";
    ASSERT_TRUE(CanHoldAt(write->call));

    const auto other = [&] {
        RunOptions options{{"clip1.dat"}};
        options.directory = work.string();
        EXPECT_EQ(Run(options, 0).err, "");
    };
    bool held = false;
    const RunResult failed = RunHeldAt(failing, *write, At("bin/frame2bmp"), other, held, {}, 1000000, "error=ENOSPC");
    ASSERT_TRUE(held) << "the failing run was never seen waiting at " << write->shown;
    EXPECT_EQ(failed.err, Line("clip1.dat", "Write error on clip1.BMP: No space left on device"));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(SameBytes(ReadFile(work / "clip1.BMP"), ExpectedBitmap()));
    EXPECT_EQ(Names(work), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
}

// A device at the name is written as a stream and never removed; a link to
// one is replaced like any link.
TEST_F(ProgramTest, DevicesAreWrittenInPlaceAndLinksToThemReplaced) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    ASSERT_EQ(mknod(At("clip1.BMP").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0)
        << "cannot make a device node like /dev/full";
    EXPECT_EQ(Run(Typed({{"clip1.dat"}, "y\n"})).err,
              REPLACE_PROMPT + Line("clip1.dat", "Write error on clip1.BMP: No space left on device"));
    EXPECT_TRUE(fs::is_character_file(At("clip1.BMP")));
    fs::remove(At("clip1.BMP"));

    fs::create_symlink("/dev/full", At("clip1.BMP"));
    EXPECT_EQ(Run(Typed({{"clip1.dat"}, "y\n"})).err, REPLACE_PROMPT);
    EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), ExpectedBitmap()));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

}  // namespace
}  // namespace frame2bmp::testing
