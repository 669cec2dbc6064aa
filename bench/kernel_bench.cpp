// Kernel benchmark: ConvertPixels on one frame with every row kernel this
// CPU runs, out of place and over the planes' own memory as the program
// does it, against libyuv's I444ToRGB24 (fixed-point, not exact; a
// negative height writes the rows bottom-up, as the bitmap needs) and a
// memcpy of the same 76032 bytes. Prints Google Benchmark's table, then the
// ratios.

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "convert/convert_pixels.h"
#include "convert/frame_format.h"

namespace {

using namespace frame2bmp;

std::vector<std::uint8_t> LoadPlanes() {
    std::ifstream in(FRAME2BMP_SAMPLE, std::ios::binary);
    std::vector<std::uint8_t> frame(INPUT_HEADER_SIZE + FRAME_DATA_SIZE);
    in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", FRAME2BMP_SAMPLE);
        std::exit(1);
    }
    return {frame.begin() + INPUT_HEADER_SIZE, frame.end()};
}

const std::vector<std::uint8_t> planes = LoadPlanes();

void ConvertPixelsFrame(benchmark::State& state, const PixelKernel* kernel) {
    PixelBuffer pixels;
    for (auto _ : state) {
        ConvertPixels(std::span<const std::uint8_t, FRAME_DATA_SIZE>(planes.data(), FRAME_DATA_SIZE), pixels, *kernel);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

// Each iteration first restores the planes, which the conversion replaces;
// the copy is timed too. Memcpy below times the same copy alone, and the
// ratios are of the conversion less that copy.
void ConvertPixelsInPlaceFrame(benchmark::State& state, const PixelKernel* kernel) {
    PixelBuffer frame;
    for (auto _ : state) {
        std::memcpy(frame.data(), planes.data(), FRAME_DATA_SIZE);
        ConvertPixelsInPlace(frame, *kernel);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}

void LibyuvI444ToRGB24(benchmark::State& state) {
    PixelBuffer pixels;
    const std::uint8_t* y = planes.data();
    for (auto _ : state) {
        libyuv::I444ToRGB24(y, FRAME_WIDTH, y + PLANE_SIZE, FRAME_WIDTH, y + 2 * PLANE_SIZE, FRAME_WIDTH, pixels.data(),
                            ROW_BYTES, FRAME_WIDTH, -static_cast<int>(FRAME_HEIGHT));
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

void Memcpy(benchmark::State& state) {
    PixelBuffer pixels;
    for (auto _ : state) {
        std::memcpy(pixels.data(), planes.data(), FRAME_DATA_SIZE);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

// Keeps each benchmark's fastest repetition for the ratios: the machine may
// be shared, and other work only ever adds time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "min") continue;
            nanoseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> nanoseconds;
};

}  // namespace

double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const PixelKernel* kernel : BuiltPixelKernels()) {
        if (!kernel->runsHere()) continue;
        benchmark::RegisterBenchmark((std::string("ConvertPixels/") + kernel->name).c_str(), ConvertPixelsFrame, kernel)
            ->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark((std::string("ConvertPixelsInPlace/") + kernel->name).c_str(),
                                     ConvertPixelsInPlaceFrame, kernel)
            ->ComputeStatistics("min", Fastest);
    }
    benchmark::RegisterBenchmark("LibyuvI444ToRGB24", LibyuvI444ToRGB24)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("Memcpy", Memcpy)->ComputeStatistics("min", Fastest);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double libyuv = reporter.nanoseconds["LibyuvI444ToRGB24"];
    const double copy = reporter.nanoseconds["Memcpy"];
    if (libyuv > 0 && copy > 0) {
        std::printf("\nlibyuv I444ToRGB24: %.1f us per frame; memcpy of a frame: %.1f us\n", libyuv / 1000,
                    copy / 1000);
        std::printf("%-10s %22s %36s %22s\n", "kernel", "out of place", "in place (less the restoring memcpy)",
                    "with the memcpy");
        for (const PixelKernel* kernel : BuiltPixelKernels()) {
            const double ours = reporter.nanoseconds[std::string("ConvertPixels/") + kernel->name];
            const double inPlace = reporter.nanoseconds[std::string("ConvertPixelsInPlace/") + kernel->name];
            if (ours <= 0 || inPlace <= 0) continue;
            std::printf("%-10s %6.1f us, %5.2fx libyuv %15.1f us, %5.2fx libyuv %13.1f us%s\n", kernel->name,
                        ours / 1000, ours / libyuv, (inPlace - copy) / 1000, (inPlace - copy) / libyuv, inPlace / 1000,
                        kernel == &ChosenPixelKernel() ? "   (the program's)" : "");
        }
    }
    benchmark::Shutdown();
    return 0;
}
