// Where a run's bitmaps go: an output folder (-o), made when it is missing,
// and the names the run has written, which no later frame of the same run
// overwrites, however it spells the way to them.

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "fixture.h"

namespace frame2bmp::testing {
namespace {

// A second frame, unlike the fixture, so that which one a bitmap came from
// shows: every sample shifted.
Bytes OtherFrame() {
    Bytes frame = FixtureFrame();
    for (std::size_t i = 48; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(frame[i] + 77);
    return frame;
}

// Frames that name each other's bitmaps: the first one's bitmap stays, the
// later one fails naming it, whatever -f says and whatever the threads.
TEST_F(ProgramTest, ARunNeverOverwritesItsOwnBitmap) {
    fs::create_directories(At("x"));
    fs::create_directories(At("y"));
    WriteFile(At("x/a.dat"), FixtureFrame());
    WriteFile(At("y/a.dat"), OtherFrame());
    WriteFile(At("b"), FixtureFrame());
    WriteFile(At("b.dat"), OtherFrame());
    WriteFile(At("c.dat"), FixtureFrame());
    const Bytes first = ExpectedBitmap();
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("-j " + jobs);
        fs::remove_all(At("out"));
        fs::remove(At("b.BMP"));
        const RunResult r = Run({"-f", "-j", jobs, "-o", "out", "x/a.dat", "c.dat", "y/a.dat", "./x//a.dat"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, Line("y/a.dat", "Can't create file out/a.BMP: written from x/a.dat in this run") +
                             Line("./x//a.dat", "Can't create file out/a.BMP: written from x/a.dat in this run"));
        EXPECT_TRUE(SameBytes(ReadFile(At("out/a.BMP")), first));
        EXPECT_TRUE(SameBytes(ReadFile(At("out/c.BMP")), first));

        EXPECT_EQ(Run({"-f", "-j", jobs, "b", "b.dat"}).err,
                  Line("b.dat", "Can't create file b.BMP: written from b in this run"));
        EXPECT_TRUE(SameBytes(ReadFile(At("b.BMP")), first));
    }
    // Not within one run: a second run replaces as -f says.
    EXPECT_EQ(Run({"-f", "b.dat"}).err, "");
    EXPECT_FALSE(SameBytes(ReadFile(At("b.BMP")), first));
}

// The same with the later frame spelt another way to the same folder: a
// step back, the absolute path, a link to the folder, a bind mount of it.
// What stands at the name is the earlier frame's bitmap, whatever the
// spelling, on one thread or several (with frames between, so that threads
// run side by side).
TEST_F(ProgramTest, NoOtherSpellingOverwritesABitmapOfTheRun) {
    fs::create_directory(At("x"));
    fs::create_directory_symlink(".", At("lnk"));
    WriteFile(At("a.dat"), FixtureFrame());
    WriteFile(At("a.raw"), OtherFrame());
    for (const char* between : {"f1.dat", "f2.dat", "f3.dat"}) WriteFile(At(between), OtherFrame());
    fs::create_directory(At("bound"));
    const bool bound = mount(dir_.c_str(), At("bound").c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Taken away however the test ends, before its folder is removed.
    const struct Unmount {
        bool bound;
        fs::path at;
        ~Unmount() {
            if (bound) {
                EXPECT_EQ(umount(at.c_str()), 0) << std::strerror(errno);
            }
        }
    } unmount{bound, At("bound")};
    if (!bound) std::cout << "No bind mount here (" << std::strerror(errno) << "): the other spellings only\n";
    std::vector<std::string> spellings = {"x/../a.raw", dir_.string() + "/a.raw", "lnk/a.raw"};
    if (bound) spellings.push_back("bound/a.raw");
    for (const std::string& spelling : spellings) {
        const std::string output = spelling.substr(0, spelling.size() - 3) + "BMP";
        for (const std::vector<std::string>& jobs :
             {std::vector<std::string>{"-j", "1"}, {"-j", "4"}, std::vector<std::string>{}}) {
            SCOPED_TRACE(spelling + (jobs.empty() ? ", default -j" : ", -j " + jobs[1]));
            fs::remove(At("a.BMP"));
            std::vector<std::string> args = {"-f"};
            args.insert(args.end(), jobs.begin(), jobs.end());
            args.insert(args.end(), {"a.dat", "f1.dat", "f2.dat", "f3.dat", spelling});
            const RunResult r = Run(args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, Line(spelling, "Can't create file " + output + ": written from a.dat in this run"));
            EXPECT_TRUE(SameBytes(ReadFile(At("a.BMP")), ExpectedBitmap()));
        }
    }
}

TEST_F(ProgramTest, OutputFolderIsMadeWhenMissing) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Run({"-v", "-o", "new/deeper", "clip1.dat"}).err,
              "frame2bmp: made folder new/deeper\n" + Line("clip1.dat", "written new/deeper/clip1.BMP"));
    EXPECT_TRUE(SameBytes(ReadFile(At("new/deeper/clip1.BMP")), ExpectedBitmap()));
    for (const char* folder : {"new", "new/deeper"}) {
        EXPECT_EQ(fs::status(At(folder)).permissions(), fs::perms(0777 & ~mask)) << folder;
    }
    // An existing folder is said nothing about.
    EXPECT_EQ(Run({"-v", "-f", "-o", "new/deeper", "clip1.dat"}).err,
              Line("clip1.dat", "written new/deeper/clip1.BMP"));
    // A folder that is a file, or cannot be made: one line, nothing
    // converted, and the status of a failure to create, not of a usage error.
    EXPECT_EQ(Run(RunOptions{{"-o", "clip1.dat", "clip1.dat"}}, 1).err,
              "frame2bmp: -o, --output-dir: clip1.dat: Not a directory\n");
    EXPECT_EQ(Run(RunOptions{{"-o", "clip1.dat/x", "clip1.dat"}}, 1).err,
              "frame2bmp: -o, --output-dir: clip1.dat/x: Not a directory\n");
}

}  // namespace
}  // namespace frame2bmp::testing
