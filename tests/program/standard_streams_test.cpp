// Frames read from standard input and bitmaps written to standard output:
// what a closed or misplaced stream does, and what a short stream delivered.

#include "fixture.h"

namespace frame2bmp::testing {
namespace {

// Bitmaps meant for standard output: a closed one is a write error, not
// the /dev/null parked there; the frame's own file is refused untouched.
TEST_F(ProgramTest, StandardOutputThatCannotTakeTheBitmap) {
    const Bytes frame = FixtureFrame();
    WriteFile(At("clip1.dat"), frame);
    const std::string closed = "Write error on (standard output): Bad file descriptor";
    {
        RunOptions options{{"-c", "clip1.dat"}};
        options.outputClosed = true;
        EXPECT_EQ(Run(options, 1).err, Line("clip1.dat", closed));
    }
    {
        RunOptions options{{"-"}, std::string(frame.begin(), frame.end())};
        options.outputClosed = true;
        EXPECT_EQ(Run(options, 1).err, Line("(standard input)", closed));
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", "clip1.dat"}, std::vector<std::string>{"-"}}) {
        SCOPED_TRACE(args[0]);
        RunOptions options{args, std::nullopt};
        options.outputFile = At("clip1.dat").string();
        if (args[0] == "-") options.inputFile = At("clip1.dat").string();
        const std::string frameName = args[0] == "-" ? "(standard input)" : "clip1.dat";
        EXPECT_EQ(Run(options, 1).err,
                  Line(frameName, "Can't create file (standard output): input file is output file"));
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.dat")), frame));
    }
}

// Reasons and counts that are true: what this argument delivered, from a
// pipe too.
TEST_F(ProgramTest, ShortFramesCountWhatTheyDelivered) {
    const Bytes whole = FixtureFrame();
    const Bytes planes(whole.begin() + 48, whole.end());
    EXPECT_EQ(Run({"-"}, std::string(planes.begin(), planes.end())).err,
              Line("(standard input)", "Read error: 76032 bytes, too short for a frame"));
    const Bytes frame = FixtureFrame(FRAME_FILE + 100);
    RunOptions twice{{"-", "-"}, std::string(frame.begin(), frame.end())};
    const RunResult r = RunProgram([&] {
        RunOptions o = twice;
        o.argv.insert(o.argv.begin(), FRAME2BMP_BINARY);
        o.directory = dir_.string();
        return o;
    }());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, Line("(standard input)", "Read error: 100 bytes, too short for a frame"));
    EXPECT_TRUE(SameBytes(Bytes(r.out.begin(), r.out.end()), ExpectedBitmap()));
}

}  // namespace
}  // namespace frame2bmp::testing
