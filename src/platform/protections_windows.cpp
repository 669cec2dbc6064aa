#include "platform/protections_windows.h"

#include <winternl.h>

#include <cstdint>
#include <utility>

#include "platform/files_windows.h"

// The native calls behind GetSecurityInfo and SetSecurityInfo, which would
// add advapi32 to the DLLs the program loads at every start; their
// documented kernel-mode twins are ZwQuerySecurityObject and
// ZwSetSecurityObject. The descriptor goes as the system stores it: the
// marks that say whether the list inherits travel in it, and no inherited
// entry is worked out again.
extern "C" NTSTATUS NTAPI NtQuerySecurityObject(HANDLE handle, SECURITY_INFORMATION information,
                                                PSECURITY_DESCRIPTOR descriptor, ULONG length, PULONG needed);
extern "C" NTSTATUS NTAPI NtSetSecurityObject(HANDLE handle, SECURITY_INFORMATION information,
                                              PSECURITY_DESCRIPTOR descriptor);

namespace frame2bmp {
namespace {

constexpr auto BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023);
// A file system that keeps no security descriptors (FAT) answers so.
constexpr auto NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BB);
constexpr auto INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);

bool KeepsNone(NTSTATUS status) {
    return status == NOT_SUPPORTED || status == INVALID_DEVICE_REQUEST;
}

constexpr SECURITY_INFORMATION KEPT = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                      DACL_SECURITY_INFORMATION;

}  // namespace

SystemError ReadProtections(HANDLE file, OldEntry& old) {
    ULONG size = 512;
    for (;;) {
        OwnedArray<std::uint8_t> descriptor;
        if (!descriptor.MakeUnwritten(size)) return ErrorOf(ERROR_NOT_ENOUGH_MEMORY);
        ULONG needed = 0;
        const NTSTATUS status = NtQuerySecurityObject(file, KEPT, descriptor.Data(), size, &needed);
        if (status >= 0) {
            old.security = std::move(descriptor);
            return {};
        }
        if (KeepsNone(status)) return {};
        // The descriptor may have grown since the size was told.
        if (status != BUFFER_TOO_SMALL || needed <= size) return ErrorOf(RtlNtStatusToDosError(status));
        size = needed;
    }
}

SystemError TakeProtections(HANDLE file, const OldEntry& old) {
    if (old.security.Empty()) return {};
    // The owner and the group where this user may set them, else the group
    // alone; the access list in any case.
    constexpr SECURITY_INFORMATION TRIES[] = {KEPT, GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                              DACL_SECURITY_INFORMATION};
    // Only read by the system, whose declaration takes it writable.
    const auto descriptor = const_cast<std::uint8_t*>(old.security.Data());
    NTSTATUS status = 0;
    for (const SECURITY_INFORMATION information : TRIES) {
        status = NtSetSecurityObject(file, information, descriptor);
        if (status >= 0 || KeepsNone(status)) return {};
    }
    return ErrorOf(RtlNtStatusToDosError(status));
}

}  // namespace frame2bmp
