// What protects a file on POSIX systems: its owner and group, its mode, its
// extended attributes and its access control list, read from the replaced
// entry itself (OldEntry) and given to the file that replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/new_file.h"

namespace frame2bmp {

// Gives the new file `fd` the old entry's protections: owner and group as
// far as this process may give them, its extended attributes (not the
// system's security.* labels, which the system gives a new file itself, as
// cp -p leaves them) and access control list, then its mode. Where the
// owner or the group could not be kept, the set-user-ID and set-group-ID
// bits go, and the new group may do no more than others, as with cp -p.
// The access list is given before the mode, so that the file is never
// wider open than the old one at any moment; an old file without an access
// list leaves the new one none of those a folder's default list gave it.
// An error when an access list could not be read, given or taken away.
// First `fd` must prove to be the file made for the replacement: a regular
// file on the folder's device, unnamed, or under `temporary` (the name just
// made for it; null for an unnamed file); otherwise nothing is given to it
// (EBADFD).
SystemError TakeProtections(int fd, const OldEntry& old, const char* temporary);

// A POSIX access control list as the kernel stores it in
// "system.posix_acl_access": a 4-byte version, then entries of a 2-byte
// tag, 2-byte permissions and a 4-byte id, little-endian.
inline constexpr char ACL_ACCESS[] = "system.posix_acl_access";
inline constexpr std::size_t ACL_HEADER_SIZE = 4;
inline constexpr std::size_t ACL_ENTRY_SIZE = 8;
inline constexpr unsigned ACL_TAG_USER_OBJ = 0x01;
inline constexpr unsigned ACL_TAG_USER = 0x02;
inline constexpr unsigned ACL_TAG_GROUP_OBJ = 0x04;
inline constexpr unsigned ACL_TAG_GROUP = 0x08;
inline constexpr unsigned ACL_TAG_MASK = 0x10;
inline constexpr unsigned ACL_TAG_OTHER = 0x20;

// Narrows an access list's owning-group entry and its mask to what others
// may do: for a new file that could not keep the old group, so that the old
// group's permissions are not handed to another. Named users and groups
// keep theirs, as far as the narrowed mask lets them.
void NarrowOwningGroup(std::span<std::uint8_t> list);

}  // namespace frame2bmp
