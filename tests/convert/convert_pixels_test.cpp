#include "convert/convert_pixels.h"

#include "convert/integer_colour.h"

#include <gtest/gtest.h>

#include "oracle.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace frame2bmp {
namespace {

TEST(ClampToByte, ComparesSigned) {
    const struct {
        std::int32_t in;
        std::uint8_t out;
    } cases[] = {{std::numeric_limits<std::int32_t>::min(), 0},  {-1, 0}, {0, 0}, {1, 1}, {255, 255}, {256, 255},
                 {std::numeric_limits<std::int32_t>::max(), 255}};
    for (const auto& c : cases) EXPECT_EQ(ClampToByte(c.in), c.out) << c.in;
}

TEST(ConvertPixel, PinnedValues) {
    const struct {
        std::uint8_t y, cb, cr;
        BgrPixel bgr;
    } cases[] = {
        {128, 128, 128, {128, 128, 128}}, {255, 128, 128, {255, 255, 255}},
        {100, 150, 90, {139, 119, 46}},  // fractions dropped, never rounded
        {255, 255, 255, {255, 120, 255}}, {0, 0, 0, {0, 135, 0}},
        {10, 129, 128, {11, 9, 10}},      {0, 128, 127, {0, 0, 0}},  // -1.4075 truncates to -1, clamps to 0
        {150, 44, 21, {0, 255, 0}},                                  // 255.7303 clamps
        {100, 30, 238, {0, 54, 254}},                                // exact green 55; rounded doubles give 54.99999...
    };
    for (const auto& c : cases) {
        const BgrPixel got = ConvertPixel(c.y, c.cb, c.cr);
        EXPECT_EQ(got, c.bgr) << int(c.y) << "," << int(c.cb) << "," << int(c.cr) << " gave " << int(got.blue) << ","
                              << int(got.green) << "," << int(got.red);
    }
}

BgrPixel ExactPixel(int y, int cb, int cr) {
    const auto bgr = testing::ExactBgr(y, cb, cr);
    return BgrPixel{bgr[0], bgr[1], bgr[2]};
}

// Double arithmetic agrees with exact arithmetic except where the exact green
// is a whole number and the rounded products land just below it. That happens
// for exactly one Cb, Cr pair over a run of Y; a wrong coefficient, single
// precision, rounding instead of truncation, or a fused multiply-add each
// change this set.
TEST(ConvertPixel, AgreesWithExactArithmeticOnAllTriples) {
    int exceptions = 0;
    int unexpected = 0;
    for (int y = 0; y < 256; ++y) {
        for (int cb = 0; cb < 256; ++cb) {
            for (int cr = 0; cr < 256; ++cr) {
                const BgrPixel got = ConvertPixel(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb),
                                                  static_cast<std::uint8_t>(cr));
                BgrPixel want = ExactPixel(y, cb, cr);
                if (cb == 30 && cr == 238 && y >= 95 && y <= 173) {
                    --want.green;
                    ++exceptions;
                }
                if (got != want && ++unexpected <= 10) {
                    ADD_FAILURE() << "Y=" << y << " Cb=" << cb << " Cr=" << cr << " gave " << int(got.blue) << ","
                                  << int(got.green) << "," << int(got.red) << ", expected " << int(want.blue) << ","
                                  << int(want.green) << "," << int(want.red);
                }
            }
        }
    }
    EXPECT_EQ(exceptions, 79);
    EXPECT_EQ(unexpected, 0);
}

// The vector kernels compute green's term as an estimate and a correction
// in 16-bit lanes; the correction holds only if the estimate is the term or
// one more, for every chroma pair.
TEST(IntegerColour, GreenEstimateIsTheTermOrOneMore) {
    using namespace integer_colour;
    int wrong = 0;
    for (int dCb = -128; dCb < 128; ++dCb) {
        for (int dCr = -128; dCr < 128; ++dCr) {
            const int estimate = GreenEstimate(dCb, dCr);
            const int term = GreenTerm(dCb, dCr);
            if (estimate != term && estimate != term + 1 && ++wrong <= 10) {
                ADD_FAILURE() << "dCb=" << dCb << " dCr=" << dCr << ": estimate " << estimate << ", term " << term;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

using Planes = std::span<const std::uint8_t, FRAME_DATA_SIZE>;
using Pixels = std::span<std::uint8_t, FRAME_DATA_SIZE>;

// Each kernel this build has, through the frame walk, out of place and over
// the planes' own memory. The program runs the one ChosenPixelKernel
// gives (FRAME2BMP_KERNEL may name it); these choose for themselves.
struct KernelWay {
    const PixelKernel* kernel;
    bool inPlace;
};

void PrintTo(const KernelWay& way, std::ostream* out) {
    *out << way.kernel->name << (way.inPlace ? " in place" : "");
}

std::vector<KernelWay> AllKernelWays() {
    std::vector<KernelWay> ways;
    for (const PixelKernel* kernel : BuiltPixelKernels()) {
        ways.push_back({kernel, false});
        ways.push_back({kernel, true});
    }
    return ways;
}

void Convert(const KernelWay& way, const std::vector<std::uint8_t>& planes, std::vector<std::uint8_t>& pixels) {
    if (way.inPlace) {
        pixels = planes;
        ConvertPixelsInPlace(Pixels(pixels.data(), FRAME_DATA_SIZE), *way.kernel);
    } else {
        ConvertPixels(Planes(planes.data(), FRAME_DATA_SIZE), Pixels(pixels.data(), FRAME_DATA_SIZE), *way.kernel);
    }
}

// Every pixel of the bitmap against ConvertPixel on its samples; reports
// the first few that differ.
int CountWrongPixels(const std::vector<std::uint8_t>& planes, const std::vector<std::uint8_t>& pixels,
                     const std::string& what) {
    int mismatches = 0;
    for (std::size_t row = 0; row < FRAME_HEIGHT; ++row) {
        for (std::size_t column = 0; column < FRAME_WIDTH; ++column) {
            const std::size_t at = row * FRAME_WIDTH + column;
            const BgrPixel want = ConvertPixel(planes[at], planes[PLANE_SIZE + at], planes[2 * PLANE_SIZE + at]);
            const std::uint8_t* got = &pixels[(FRAME_HEIGHT - 1 - row) * ROW_BYTES + 3 * column];
            if ((got[0] != want.blue || got[1] != want.green || got[2] != want.red) && ++mismatches <= 10) {
                ADD_FAILURE() << what << ": Y=" << int(planes[at]) << " Cb=" << int(planes[PLANE_SIZE + at])
                              << " Cr=" << int(planes[2 * PLANE_SIZE + at]) << " at row " << row << ", column "
                              << column << " gave " << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                              << ", expected " << int(want.blue) << "," << int(want.green) << "," << int(want.red);
            }
        }
    }
    return mismatches;
}

class ConvertPixelsKernel : public ::testing::TestWithParam<KernelWay> {
protected:
    void SetUp() override {
        if (!GetParam().kernel->runsHere()) {
            GTEST_SKIP() << GetParam().kernel->name << " does not run on this CPU";
        }
    }
};

// Every triple passes through the kernel once, 25344 to a frame, and each
// must land bottom-up, in blue, green, red order, as ConvertPixel gives it.
TEST_P(ConvertPixelsKernel, PlacesEveryTripleBottomUpInBgrOrder) {
    std::vector<std::uint8_t> planes(FRAME_DATA_SIZE);
    std::vector<std::uint8_t> pixels(FRAME_DATA_SIZE);
    constexpr std::uint32_t TRIPLES = 1u << 24;
    int mismatches = 0;
    for (std::uint32_t first = 0; first < TRIPLES; first += PLANE_SIZE) {
        for (std::size_t at = 0; at < PLANE_SIZE; ++at) {
            const std::uint32_t t = (first + static_cast<std::uint32_t>(at)) % TRIPLES;  // the last frame wraps
            planes[at] = static_cast<std::uint8_t>(t >> 16);
            planes[PLANE_SIZE + at] = static_cast<std::uint8_t>(t >> 8);
            planes[2 * PLANE_SIZE + at] = static_cast<std::uint8_t>(t);
        }
        Convert(GetParam(), planes, pixels);
        mismatches += CountWrongPixels(planes, pixels, "frame from triple " + std::to_string(first));
        if (mismatches > 10) break;
    }
    EXPECT_EQ(mismatches, 0);
}

// Random samples: every pixel's neighbours differ, and the kernels' steps
// and row ends meet samples of every kind.
TEST_P(ConvertPixelsKernel, ConvertsRandomFrames) {
    std::mt19937 random(20240517);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> planes(FRAME_DATA_SIZE);
    std::vector<std::uint8_t> pixels(FRAME_DATA_SIZE);
    for (int frame = 0; frame < 20; ++frame) {
        for (auto& sample : planes) sample = static_cast<std::uint8_t>(byte(random));
        Convert(GetParam(), planes, pixels);
        ASSERT_EQ(CountWrongPixels(planes, pixels, "random frame " + std::to_string(frame)), 0);
    }
}

// A row kernel writes its 528 bytes and nothing on either side: the walk
// writes the bitmap's rows from the last up, so a byte beyond a row would
// spoil the row written before it.
TEST_P(ConvertPixelsKernel, WritesOnlyItsRow) {
    if (GetParam().inPlace) GTEST_SKIP() << "the in-place walk is checked on whole frames";
    constexpr std::size_t GUARD = 128;
    std::vector<std::uint8_t> samples(ROW_BYTES);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> out(GUARD + ROW_BYTES + GUARD, 0xA5);
    GetParam().kernel->convertRow(samples.data(), samples.data() + FRAME_WIDTH, samples.data() + 2 * FRAME_WIDTH,
                                  out.data() + GUARD);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + GUARD, [](auto b) { return b == 0xA5; }));
    EXPECT_TRUE(std::all_of(out.end() - GUARD, out.end(), [](auto b) { return b == 0xA5; }));
}

INSTANTIATE_TEST_SUITE_P(AllKernels, ConvertPixelsKernel, ::testing::ValuesIn(AllKernelWays()), [](const auto& param) {
    std::string name = param.param.kernel->name;
    std::erase(name, '-');
    return name + (param.param.inPlace ? "InPlace" : "");
});

// The program's own choice on this CPU, for the record.
TEST(ChoosePixelKernel, PicksTheFirstKernelThatRuns) {
    const PixelKernel& chosen = ChosenPixelKernel();
    for (const PixelKernel* kernel : BuiltPixelKernels()) {
        if (kernel->runsHere()) {
            EXPECT_EQ(&chosen, kernel) << "chose " << chosen.name << ", not " << kernel->name;
            break;
        }
    }
    RecordProperty("kernel", chosen.name);
    std::printf("frame2bmp chooses the %s kernel here\n", chosen.name);
}

// By name, as FRAME2BMP_KERNEL gives it: a kernel that runs here becomes
// the one used; one that does not, built or of another architecture, says
// what the processor lacks; any other text is unknown. The choice made on
// first use is restored at the end.
TEST(ChoosePixelKernel, ByName) {
    const PixelKernel& first = ChosenPixelKernel();
    for (const PixelKernel* kernel : BuiltPixelKernels()) {
        const KernelChoice choice = ChoosePixelKernel(kernel->option);
        if (kernel->runsHere()) {
            EXPECT_EQ(choice.result, KernelChoice::Chosen) << kernel->option;
            EXPECT_EQ(&ChosenPixelKernel(), kernel) << kernel->option;
        } else {
            EXPECT_EQ(choice.result, KernelChoice::NotHere) << kernel->option;
            EXPECT_EQ(choice.lacking, kernel->needs) << kernel->option;
        }
    }
#if defined(__x86_64__)
    const std::string_view foreign = "neon", lacking = "NEON";
#else
    const std::string_view foreign = "avx512", lacking = "AVX-512 (BW and VBMI)";
#endif
    const PixelKernel& before = ChosenPixelKernel();
    const KernelChoice other = ChoosePixelKernel(foreign);
    EXPECT_EQ(other.result, KernelChoice::NotHere);
    EXPECT_EQ(other.lacking, lacking);
    const std::string_view unknowns[] = {"", "AVX2", "avx2 ", "sse2", std::string_view("reference\0", 10)};
    for (const std::string_view unknown : unknowns) {
        EXPECT_EQ(ChoosePixelKernel(unknown).result, KernelChoice::Unknown) << unknown;
    }
    EXPECT_EQ(&ChosenPixelKernel(), &before) << "a refused name changed the choice";
    EXPECT_EQ(ChoosePixelKernel(first.option).result, KernelChoice::Chosen);
}

}  // namespace
}  // namespace frame2bmp
