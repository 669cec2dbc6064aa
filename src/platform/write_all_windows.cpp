#include "platform/write_all_windows.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "platform/owned_array.h"

namespace frame2bmp {
namespace {

bool WriteBlock(HANDLE file, std::span<const std::uint8_t> block) {
    const std::uint8_t* next = block.data();
    std::size_t left = block.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        if (!WriteFile(file, next, chunk, &written, nullptr) || written == 0) return false;
        next += written;
        left -= written;
    }
    return true;
}

// Blocks up to this size in all are joined before they are written.
constexpr std::size_t JOIN_LIMIT = 1 << 20;

}  // namespace

// Windows has no gathering write for an ordinary file (WriteFileGather wants
// unbuffered, page-sized pieces), so the blocks are copied into one buffer
// and go out in one WriteFile: the 54-byte header costs a copy, not a second
// call.
bool WriteBlocks(HANDLE file, Blocks blocks) {
    std::size_t total = 0;
    for (const auto block : blocks) total += block.size();
    if (blocks.size() > 1 && total <= JOIN_LIMIT) {
        OwnedArray<std::uint8_t> joined;
        if (joined.MakeUnwritten(total)) {
            std::size_t used = 0;
            for (const auto block : blocks) {
                if (block.empty()) continue;
                std::memcpy(joined.Data() + used, block.data(), block.size());
                used += block.size();
            }
            return WriteBlock(file, {joined.Data(), total});
        }
    }
    for (const auto block : blocks) {
        if (!WriteBlock(file, block)) return false;
    }
    return true;
}

}  // namespace frame2bmp
