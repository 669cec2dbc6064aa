// Fuzzes a whole conversion run on arbitrary file contents: the input is a
// real file, and the run opens, reads, asks, converts and writes through
// the same code as the program. The first byte of an input says whether an
// output exists already and whether the answer is Yes; the rest is the file.
//
// Checked on every input: the report, whether it asked, and what is left at
// the output path all agree with the file's size and the answer.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "convert/frame_format.h"
#include "oracle.h"
#include "run/convert_frame.h"

namespace {

bool asked = false;
bool answer = false;

frame2bmp::Answer Ask() {
    asked = true;
    return answer ? frame2bmp::Answer::Yes : frame2bmp::Answer::No;
}

std::string folder;

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
          "cannot write a test file");
}

std::vector<std::uint8_t> Read(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// How many names the folder holds, hidden ones included.
int CountNames() {
    DIR* listing = opendir(folder.c_str());
    Check(listing != nullptr, "cannot list the folder");
    int count = 0;
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    }
    closedir(listing);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/frame2bmp-fuzz-XXXXXX";
    Check(mkdtemp(name) != nullptr, "cannot make a folder");
    folder = name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace frame2bmp;
    if (size == 0) return 0;
    const bool existing = (data[0] & 1) != 0;
    answer = (data[0] & 2) != 0;
    const std::uint8_t* file = data + 1;
    const std::size_t fileSize = size - 1;

    const std::string input = folder + "/clip1.dat";
    const std::string output = folder + "/clip1.BMP";
    Write(input, file, fileSize);
    const std::uint8_t old[] = {'o', 'l', 'd'};
    unlink(output.c_str());
    if (existing) Write(output, old, sizeof old);

    asked = false;
    ConvertOptions options;
    auto ask = [] { return Ask(); };
    options.ask = ask;
    static std::uint8_t frame[FRAME_READ_SIZE];
    const ConvertReport report = ConvertFrame(Source::File(input.c_str()), Destination::File(output.c_str()), frame, {},
                                              options);
    const ConvertOutcome outcome = report.outcome;
    const std::vector<std::uint8_t> left = Read(output);
    const std::vector<std::uint8_t> oldBytes(old, old + sizeof old);
    const std::size_t frameSize = INPUT_HEADER_SIZE + FRAME_DATA_SIZE;
    Check(CountNames() == (left.empty() && !existing ? 1 : 2), "a temporary file was left");

    if (fileSize < frameSize) {
        Check(outcome == ConvertOutcome::Failed, "converted a short file");
        Check(report.failure == Failure::ReadError && report.detail == Detail::ShortFrame &&
                  report.bytesRead == fileSize && !asked,
              "short file report");
        Check(existing ? left == oldBytes : access(output.c_str(), F_OK) != 0, "a short file touched the output");
    } else if (existing && !answer) {
        Check(outcome == ConvertOutcome::Declined && asked, "converted after No");
        Check(left == oldBytes, "the output changed after No");
    } else {
        Check(outcome == ConvertOutcome::Converted, "a whole frame did not convert");
        Check(asked == existing && report.failure == Failure::None, "asked on success");
        // The tests' own walk and arithmetic, not the program's.
        Check(left == testing::BitmapOf(file + INPUT_HEADER_SIZE), "the bitmap is not the frame's");
    }
    return 0;
}
