// FRAME2BMP_KERNEL: the real program run with each kernel this processor
// has gives the same bitmap, byte for byte; a kernel it lacks, or a name
// nobody knows, is refused with one line and status 2, nothing converted.

#include <random>

#include "fixture.h"

namespace frame2bmp::testing {
namespace {

struct Kernel {
    std::string name;
    std::string needs;  // the processor's features, as the refusal names them
    bool runsHere;      // asked of the compiler's runtime, not of the program
};

std::vector<Kernel> Kernels() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool neon = false;
#elif defined(__aarch64__)
    const bool avx512 = false, avx2 = false, neon = true;
#else
    const bool avx512 = false, avx2 = false, neon = false;
#endif
    return {{"reference", "", true},
            {"avx2", "AVX2", avx2},
            {"avx512", "AVX-512 (BW and VBMI)", avx512},
            {"neon", "NEON", neon}};
}

// Random samples, whose rows end in every kind of sample, and a first row
// that runs Y from 80 to 255 at the one chroma pair where the double
// arithmetic lands below the exact green (Y 95 to 173), which each kernel
// corrects in its own way.
Bytes HardFrame() {
    Bytes frame(FRAME_FILE);
    std::mt19937 random(176144);
    for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
    for (std::size_t column = 0; column < WIDTH; ++column) {
        frame[48 + column] = static_cast<std::uint8_t>(80 + column);
        frame[48 + PLANE + column] = 30;
        frame[48 + 2 * PLANE + column] = 238;
    }
    return frame;
}

// Each kernel that runs here, on two frames at once on two threads (each
// thread converts with the kernel chosen before it started), and an empty
// value, which leaves the choice to the program.
TEST_F(ProgramTest, EveryKernelHereGivesTheSameBitmap) {
    const Bytes hard = HardFrame();
    const Bytes hardBitmap = BitmapOf(hard.data() + 48);
    WriteFile(At("fixture.dat"), FixtureFrame());
    WriteFile(At("hard.dat"), hard);
    std::vector<std::string> values = {""};
    for (const Kernel& kernel : Kernels()) {
        if (kernel.runsHere) values.push_back(kernel.name);
    }
    for (const std::string& value : values) {
        SCOPED_TRACE("FRAME2BMP_KERNEL=" + value);
        RunOptions options({"-f", "-j", "2", "fixture.dat", "hard.dat"});
        options.environment = {"FRAME2BMP_KERNEL=" + value};
        const RunResult r = Run(options, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(SameBytes(ReadFile(At("fixture.BMP")), ExpectedBitmap()));
        EXPECT_TRUE(SameBytes(ReadFile(At("hard.BMP")), hardBitmap));
        fs::remove(At("fixture.BMP"));
        fs::remove(At("hard.BMP"));
    }
}

// Refused before any file is looked at: no bitmap appears, and the frame
// given is not even opened (a missing one is not reported).
TEST_F(ProgramTest, KernelNotHereOrUnknownIsRefused) {
    WriteFile(At("clip1.dat"), FixtureFrame());
    const std::string noSuchKernel = ": no such kernel (reference, avx2, avx512 or neon)\n";
    struct Case {
        std::string value;
        std::string err;
    };
    std::vector<Case> cases = {
        {"sse2", "frame2bmp: FRAME2BMP_KERNEL=sse2" + noSuchKernel},
        {"AVX2", "frame2bmp: FRAME2BMP_KERNEL=AVX2" + noSuchKernel},
        {"avx2 ", "frame2bmp: FRAME2BMP_KERNEL=avx2 " + noSuchKernel},
        {"reference,avx2", "frame2bmp: FRAME2BMP_KERNEL=reference,avx2" + noSuchKernel},
        // A control byte is not passed on to the terminal.
        {"avx\x1b[2J", "frame2bmp: FRAME2BMP_KERNEL='avx'$'\\033''[2J'" + noSuchKernel},
    };
    // Every architecture lacks some kernel: x86-64 NEON, arm64 AVX2.
    int lacking = 0;
    for (const Kernel& kernel : Kernels()) {
        if (kernel.runsHere) continue;
        ++lacking;
        cases.push_back({kernel.name, "frame2bmp: FRAME2BMP_KERNEL=" + kernel.name + ": this processor lacks " +
                                          kernel.needs + "\n"});
    }
    EXPECT_GE(lacking, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE("FRAME2BMP_KERNEL=" + c.value);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"clip1.dat"}, std::vector<std::string>{"missing.dat", "clip1.dat"}}) {
            RunOptions options(args);
            options.environment = {"FRAME2BMP_KERNEL=" + c.value};
            const RunResult r = Run(options, 2);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(Names(dir_), std::vector<std::string>{"clip1.dat"});
        }
    }
}

}  // namespace
}  // namespace frame2bmp::testing
