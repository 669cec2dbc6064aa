// Whether the tests run a cross build's programs under an emulator
// (qemu-user). A test that cannot work there says so itself, with
// GTEST_SKIP() and why.
#pragma once

namespace frame2bmp::testing {

#ifdef FRAME2BMP_EMULATOR
inline constexpr bool UNDER_EMULATOR = true;
#else
inline constexpr bool UNDER_EMULATOR = false;
#endif

// The reasons shared by several tests.
inline constexpr char STRACE_UNDER_EMULATOR[] = "strace would trace the emulator, not the program";
inline constexpr char SHELL_UNDER_EMULATOR[] = "a shell starts the program without the emulator";
inline constexpr char SHIFT_JIS_UNDER_EMULATOR[] =
    "the cross build's C library finds no Shift-JIS converter (Debian's cross roots hold no gconv "
    "modules), and localedef writes the host's byte order";

}  // namespace frame2bmp::testing
