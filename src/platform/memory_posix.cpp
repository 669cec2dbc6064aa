#include "platform/memory.h"

#include <cerrno>

#include <sys/mman.h>
#include <unistd.h>

// Linux 5.14 and later; elsewhere the hint is not given.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace frame2bmp {
namespace {

// The range mapped last: a run of many frames converts each in the same
// memory, which stays mapped, so it is mapped ahead only once.
thread_local std::uintptr_t mappedStart = 0;
thread_local std::uintptr_t mappedEnd = 0;

}  // namespace

void MapAhead(std::span<std::uint8_t> memory) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(memory.data()) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(memory.data() + memory.size());
    if (start >= mappedStart && end <= mappedEnd) return;
    // Fails harmlessly (EINVAL on an older kernel, ENOMEM where the stack has
    // not grown that far yet): the pages then fault in one by one.
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0) {
        mappedStart = start;
        mappedEnd = end;
    }
}

namespace {

// Grows the stack by `bytes` below the caller, page by page from the top,
// as a fault in each does: the growth happens now, while the address space
// has room, not later in the middle of a conversion, where a stack that
// cannot grow (an address-space limit reached by the threads' memory) ends
// the run with SIGSEGV.
[[gnu::noinline]] void GrowStack(std::size_t bytes, std::uintptr_t page) {
    volatile char* const below = static_cast<volatile char*>(__builtin_alloca(bytes));
    for (std::size_t at = bytes; at >= page; at -= page) below[at - page] = 0;
}

}  // namespace

// Kept out of line, so that its own frame is the caller's callee's: the
// pages below it are the ones the caller's next calls touch.
[[gnu::noinline]] void MapStackAhead(std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) & ~(page - 1);
    const std::uintptr_t start = (here - bytes) & ~(page - 1);
    // The page of this frame is mapped already. The stack has not grown
    // that far yet (ENOMEM): it is grown by touching its pages.
    if (madvise(reinterpret_cast<void*>(start), here - start, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
        GrowStack(bytes, page);
    }
}

}  // namespace frame2bmp
