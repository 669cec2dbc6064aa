// The access control list as the kernel stores it, and the narrowing of
// the owning group's entry for a new file that could not keep the group.

#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/protections_posix.h"

namespace frame2bmp {
namespace {

struct AclEntry {
    unsigned tag;
    unsigned permissions;           // r 4, w 2, x 1
    std::uint32_t id = 0xFFFFFFFF;  // ACL_UNDEFINED_ID for the entries without one
    bool operator==(const AclEntry&) const = default;
};

// Version 2, as the kernel writes it, then the entries little-endian.
std::vector<std::uint8_t> ListOf(const std::vector<AclEntry>& entries) {
    std::vector<std::uint8_t> bytes = {2, 0, 0, 0};
    for (const AclEntry& e : entries) {
        bytes.insert(bytes.end(),
                     {static_cast<std::uint8_t>(e.tag), static_cast<std::uint8_t>(e.tag >> 8),
                      static_cast<std::uint8_t>(e.permissions), static_cast<std::uint8_t>(e.permissions >> 8),
                      static_cast<std::uint8_t>(e.id), static_cast<std::uint8_t>(e.id >> 8),
                      static_cast<std::uint8_t>(e.id >> 16), static_cast<std::uint8_t>(e.id >> 24)});
    }
    return bytes;
}

std::vector<AclEntry> EntriesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<AclEntry> entries;
    for (std::size_t at = ACL_HEADER_SIZE; at + ACL_ENTRY_SIZE <= bytes.size(); at += ACL_ENTRY_SIZE) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(bytes[at + i]); };
        entries.push_back(
            {byte(0) | byte(1) << 8, byte(2) | byte(3) << 8, byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24});
    }
    return entries;
}

constexpr unsigned R = 4, W = 2, X = 1;

// The owning group and the mask fall to what others may do; the owner,
// named users and groups, and others keep their entries (the narrowed mask
// limits the named ones).
TEST(AccessListTest, NarrowOwningGroupLeavesTheGroupNoMoreThanOthers) {
    const struct {
        const char* label;
        std::vector<AclEntry> before, after;
    } cases[] = {
        {"named user and group, others may read",
         {{ACL_TAG_USER_OBJ, R | W},
          {ACL_TAG_USER, R | W, 1000},
          {ACL_TAG_GROUP_OBJ, R | W | X},
          {ACL_TAG_GROUP, R, 50},
          {ACL_TAG_MASK, R | W | X},
          {ACL_TAG_OTHER, R}},
         {{ACL_TAG_USER_OBJ, R | W},
          {ACL_TAG_USER, R | W, 1000},
          {ACL_TAG_GROUP_OBJ, R},
          {ACL_TAG_GROUP, R, 50},
          {ACL_TAG_MASK, R},
          {ACL_TAG_OTHER, R}}},
        {"others may do nothing",
         {{ACL_TAG_USER_OBJ, R | W},
          {ACL_TAG_USER, 0, 65534},
          {ACL_TAG_GROUP_OBJ, R | W},
          {ACL_TAG_MASK, R | W},
          {ACL_TAG_OTHER, 0}},
         {{ACL_TAG_USER_OBJ, R | W},
          {ACL_TAG_USER, 0, 65534},
          {ACL_TAG_GROUP_OBJ, 0},
          {ACL_TAG_MASK, 0},
          {ACL_TAG_OTHER, 0}}},
        {"others listed before the group",
         {{ACL_TAG_OTHER, W | X}, {ACL_TAG_GROUP_OBJ, R | W | X}, {ACL_TAG_MASK, R | X}},
         {{ACL_TAG_OTHER, W | X}, {ACL_TAG_GROUP_OBJ, W | X}, {ACL_TAG_MASK, X}}},
        {"a group no wider than others already",
         {{ACL_TAG_GROUP_OBJ, R}, {ACL_TAG_OTHER, R | W}},
         {{ACL_TAG_GROUP_OBJ, R}, {ACL_TAG_OTHER, R | W}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::uint8_t> list = ListOf(c.before);
        NarrowOwningGroup(list);
        EXPECT_EQ(EntriesOf(list), c.after);
        EXPECT_EQ(list[0], 2) << "the version changed";
    }
}

// Permission bits beyond the low byte (none are defined) go too, and a
// list cut short in its last entry is never read or written past its end.
TEST(AccessListTest, NarrowOwningGroupStaysInsideTheList) {
    std::vector<std::uint8_t> list = ListOf({{ACL_TAG_GROUP_OBJ, 0x0107}, {ACL_TAG_OTHER, R}, {ACL_TAG_MASK, 7}});
    const std::size_t whole = list.size();
    list.resize(whole - 3);  // the mask's entry cut short
    list.push_back(0xEE);
    std::vector<std::uint8_t> guarded = list;
    guarded.push_back(0xAA);
    NarrowOwningGroup(std::span(guarded.data(), list.size()));
    EXPECT_EQ(EntriesOf(guarded).front(), (AclEntry{ACL_TAG_GROUP_OBJ, R}));
    EXPECT_EQ(guarded.back(), 0xAA);
    EXPECT_TRUE(std::equal(guarded.begin() + 20, guarded.end() - 1, list.begin() + 20))
        << "the cut-short entry changed";

    std::vector<std::uint8_t> header = {2, 0, 0, 0};
    NarrowOwningGroup(header);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{2, 0, 0, 0}));
}

// The layout above is the kernel's: a list made by setfacl reads back as
// these entries, and a narrowed one given back shows in getfacl.
TEST(AccessListTest, TheKernelsListNarrowed) {
    char path[] = "/tmp/frame2bmp-acl-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string file = path;
    const auto run = [](const std::string& command) { return std::system(command.c_str()); };
    if (run("/usr/bin/setfacl -m u:65534:rw-,g::rw-,o::r-- " + file + " 2>/dev/null") != 0) {
        std::filesystem::remove(file);
        GTEST_SKIP() << "no setfacl (Debian's acl), or no access control lists in /tmp";
    }
    std::vector<std::uint8_t> list(1024);
    const ssize_t size = getxattr(path, ACL_ACCESS, list.data(), list.size());
    ASSERT_GT(size, 0);
    list.resize(static_cast<std::size_t>(size));
    const std::vector<AclEntry> read = EntriesOf(list);
    EXPECT_EQ(list[0], 2);
    EXPECT_NE(std::find(read.begin(), read.end(), AclEntry{ACL_TAG_USER, R | W, 65534}), read.end());
    EXPECT_NE(std::find(read.begin(), read.end(), AclEntry{ACL_TAG_GROUP_OBJ, R | W}), read.end());

    NarrowOwningGroup(list);
    ASSERT_EQ(setxattr(path, ACL_ACCESS, list.data(), list.size(), 0), 0);
    const std::string shown = file + ".shown";
    ASSERT_EQ(run("/usr/bin/getfacl -cp " + file + " > " + shown), 0);
    std::FILE* in = std::fopen(shown.c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in));
    std::fclose(in);
    std::filesystem::remove(shown);
    std::filesystem::remove(file);
    EXPECT_NE(text.find("user:nobody:rw-\t#effective:r--"), std::string::npos) << text;
    EXPECT_NE(text.find("group::r--"), std::string::npos) << text;
    EXPECT_NE(text.find("mask::r--"), std::string::npos) << text;
    EXPECT_NE(text.find("other::r--"), std::string::npos) << text;
}

}  // namespace
}  // namespace frame2bmp
