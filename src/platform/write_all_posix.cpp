/*
 * Sends a list of blocks through writev in batches of up to eight nonempty pieces, writing each
 * batch again until every byte of it is out.
 */
#include "platform/write_all_posix.h"

#include <cerrno>
#include <sys/uio.h>

namespace frame2bmp {

bool WriteAll(int fd, Blocks blocks) {
    constexpr int MAX_PIECES = 8;
    iovec pieces[MAX_PIECES];
    auto next = blocks.begin();
    while (next != blocks.end()) {
        int count = 0;
        for (; next != blocks.end() && count < MAX_PIECES; ++next) {
            // Empty blocks take no slot, so a batch holds up to eight blocks with bytes.
            if (next->empty()) continue;
            // iovec is shared by reads and writes, hence the cast; writev
            // does not change the bytes.
            pieces[count++] = {const_cast<std::uint8_t*>(next->data()), next->size()};
        }
        iovec* piece = pieces;
        while (count > 0) {
            const ssize_t written = writev(fd, piece, count);
            if (written < 0 && errno == EINTR) continue;
            // A write of nothing counts as failure, so the loop cannot spin forever.
            if (written <= 0) return false;
            auto done = static_cast<std::size_t>(written);
            // The pieces written whole are dropped and the first unfinished one is advanced:
            // pieces of 54 and 100 bytes with 80 written leave the second at 26, length 74.
            while (count > 0 && done >= piece->iov_len) {
                done -= piece->iov_len;
                ++piece;
                --count;
            }
            if (count > 0) {
                piece->iov_base = static_cast<char*>(piece->iov_base) + done;
                piece->iov_len -= done;
            }
        }
    }
    return true;
}

}  // namespace frame2bmp
