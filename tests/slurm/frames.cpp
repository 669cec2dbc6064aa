// The cluster test's frames and its check of their bitmaps.
//
//   frames make  < PATHS   writes a frame at each path, its samples drawn
//                          from the path's name, so that no two frames agree
//   frames check < PATHS   compares the bitmap beside each frame (NAME.BMP)
//                          with the one the frame must give, worked out
//                          from the frame's bytes by the tests' oracle
//
// PATHS holds one path a line. `check` prints one line for each bitmap that
// is missing or wrong, then "N bitmaps checked, M wrong", and exits with 1
// when any is.

#include "oracle.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using frame2bmp::testing::BitmapOf;
using frame2bmp::testing::HEIGHT;
using frame2bmp::testing::PLANE;
using frame2bmp::testing::WIDTH;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t HEADER = 48;
constexpr std::size_t FRAME_FILE = HEADER + 3 * PLANE;  // 76080

// FNV-1a: a name's own number, the same on every machine.
std::uint32_t NameHash(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// Every row, column and plane differs, and so does every frame: a flip, a
// swapped channel or one frame's bitmap at another's name shows.
Bytes MakeFrame(std::uint32_t seed) {
    Bytes frame(FRAME_FILE);
    for (std::size_t i = 0; i < HEADER; ++i) frame[i] = static_cast<std::uint8_t>(seed >> (i % 4 * 8));
    for (int row = 0; row < HEIGHT; ++row) {
        for (int column = 0; column < WIDTH; ++column) {
            const int y = (row * 7 + column * 3 + static_cast<int>(seed & 0xFF)) % 256;
            const int cb = (row * 5 + column * 2 + static_cast<int>(seed >> 8 & 0xFF)) % 256;
            int cr = (767 - row * 3 + column + static_cast<int>(seed >> 16 & 0xFF)) % 256;
            // Cb 30 with Cr 238 is the one chroma pair where rounded doubles
            // and exact arithmetic part: left out, so that each frame's
            // bitmap is the same by either.
            if (cb == 30 && cr == 238) cr = 237;
            const std::size_t at = HEADER + static_cast<std::size_t>(row * WIDTH + column);
            frame[at] = static_cast<std::uint8_t>(y);
            frame[at + PLANE] = static_cast<std::uint8_t>(cb);
            frame[at + 2 * PLANE] = static_cast<std::uint8_t>(cr);
        }
    }
    return frame;
}

bool ReadFile(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The program's output name for the simple names this test uses: the last
// extension, if any, becomes ".BMP".
std::string BitmapPath(const std::string& frame) {
    const auto slash = frame.rfind('/');
    const auto dot = frame.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (extension ? frame.substr(0, dot) : frame) + ".BMP";
}

int Make() {
    for (std::string path; std::getline(std::cin, path);) {
        const auto name = path.substr(path.rfind('/') + 1);
        const Bytes frame = MakeFrame(NameHash(name));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        out.close();
        if (!out) {
            std::cerr << "frames: cannot write " << path << '\n';
            return 1;
        }
    }
    return 0;
}

int Check() {
    long checked = 0;
    long wrong = 0;
    Bytes frame;
    Bytes bitmap;
    for (std::string path; std::getline(std::cin, path);) {
        ++checked;
        const std::string output = BitmapPath(path);
        const char* fault = nullptr;
        if (!ReadFile(path, frame) || frame.size() < FRAME_FILE) {
            fault = "the frame cannot be read";
        } else if (!ReadFile(output, bitmap)) {
            fault = "no bitmap";
        } else if (bitmap != BitmapOf(frame.data() + HEADER)) {
            fault = "not the bitmap the frame must give";
        }
        if (fault) {
            ++wrong;
            std::cout << output << ": " << fault << '\n';
        }
    }
    std::cout << checked << " bitmaps checked, " << wrong << " wrong\n";
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "make") == 0) return Make();
    if (argc == 2 && std::strcmp(argv[1], "check") == 0) return Check();
    std::fprintf(stderr, "usage: frames make|check < PATHS\n");
    return 2;
}
