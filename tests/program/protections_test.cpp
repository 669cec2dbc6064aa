// What protects a file goes with it: a replacement keeps the old file's
// access control list and extended attributes, gives no group the old
// group's permissions, and a new bitmap is as private as its frame.

#include <sys/stat.h>
#include <unistd.h>

#include <iomanip>
#include <iostream>
#include <sstream>

#include "fixture.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

// A tool's standard output, or nullopt when it fails.
std::optional<std::string> Tool(std::vector<std::string> argv) {
    const RunResult r = RunProgram({std::move(argv)});
    if (!r.exited || r.exitCode != 0) return std::nullopt;
    return r.out;
}

std::string Octal(mode_t mode) {
    std::ostringstream text;
    text << std::oct << std::setw(4) << std::setfill('0') << (mode & 07777);
    return text.str();
}

bool NobodyMayRead(const fs::path& path) {
    return RunProgram({{"/usr/sbin/runuser", "-u", "nobody", "--", "/usr/bin/test", "-r", path.string()}})
               .exitCode == 0;
}

// The old file denies nobody by its access control list and carries an
// attribute of the user's: both stay after a Yes.
TEST_F(OtherUsersTest, ReplacementKeepsTheAccessControlListAndAttributes) {
    const fs::path output = At("shared/clip1.BMP");
    WriteFile(output, {'o', 'l', 'd'});
    Own(output, 0, 0644);
    ASSERT_TRUE(Tool({"/usr/bin/setfacl", "-m", "u:nobody:---", output.string()}))
        << "setfacl (Debian's acl) is needed, on a file system with access control lists";
    ASSERT_FALSE(NobodyMayRead(output));
    const bool attributes = Tool({"/usr/bin/setfattr", "-n", "user.origin", "-v", "camera 2", output.string()})
                                .has_value();
    if (!attributes) std::cout << "No user.* attributes on this file system: only the list is tested\n";

    EXPECT_EQ(RunIn("root", "y\n").err, REPLACE_PROMPT);
    EXPECT_TRUE(SameBytes(ReadFile(output), ExpectedBitmap()));
    EXPECT_FALSE(NobodyMayRead(output)) << "the list that denied nobody was dropped";
    const auto list = Tool({"/usr/bin/getfacl", "-cp", output.string()});
    ASSERT_TRUE(list);
    EXPECT_NE(list->find("user:nobody:---"), std::string::npos) << *list;
    if (attributes) {
        EXPECT_EQ(Tool({"/usr/bin/getfattr", "--only-values", "-n", "user.origin", output.string()}),
                  std::optional<std::string>("camera 2"));
    }
    EXPECT_EQ(Names(At("shared")), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
}

// Were the list that narrows access not copied, the new file would be
// readable by the one user it kept out: the replacement is refused.
TEST_F(OtherUsersTest, ANarrowingListThatCannotBeCopiedRefusesTheReplacement) {
    const fs::path output = At("shared/clip1.BMP");
    const Bytes old = {'o', 'l', 'd'};
    WriteFile(output, old);
    Own(output, 0, 0644);
    ASSERT_TRUE(Tool({"/usr/bin/setfacl", "-m", "u:nobody:---", output.string()}))
        << "setfacl (Debian's acl) is needed, on a file system with access control lists";
    const RunResult r = RunIn("root", "y\n", {"inject=fsetxattr,setxattr,lsetxattr:error=EOPNOTSUPP"});
    EXPECT_EQ(r.err, REPLACE_PROMPT + Line("clip1.dat", "Can't create file clip1.BMP: Operation not supported"));
    EXPECT_TRUE(SameBytes(ReadFile(output), old));
    EXPECT_FALSE(NobodyMayRead(output));
    EXPECT_EQ(Names(At("shared")), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
}

// daemon's file of group staff, which anyone may write, replaced by nobody,
// who can keep neither: the new file is nobody's, of nobody's group, and
// neither the set-ID bits nor the old group's extra permissions pass to it.
TEST_F(OtherUsersTest, AGroupThatCannotBeKeptGetsNoPermissions) {
    constexpr gid_t STAFF = 50;
    const fs::path output = At("shared/clip1.BMP");
    for (const mode_t mode : {02666u, 06666u, 02676u, 02766u}) {
        SCOPED_TRACE("mode " + Octal(mode));
        WriteFile(output, {'o', 'l', 'd'});
        Own(output, DAEMON, mode, STAFF);
        EXPECT_EQ(RunIn("nobody", "y\n").err, REPLACE_PROMPT);
        EXPECT_TRUE(SameBytes(ReadFile(output), ExpectedBitmap()));
        const struct stat now = Status(output);
        EXPECT_EQ(now.st_uid, NOBODY);
        EXPECT_NE(now.st_gid, STAFF);
        EXPECT_EQ(now.st_mode & (S_ISUID | S_ISGID), 0u) << Octal(now.st_mode);
        // The new group may do no more than anyone.
        const mode_t others = now.st_mode & S_IRWXO;
        EXPECT_EQ(now.st_mode & S_IRWXG & ~(others << 3), 0u)
            << Octal(now.st_mode);
        fs::remove(output);
    }
}

// A new bitmap gets its frame's read and write permissions, less the umask,
// as cp gives a copy its source's.
TEST_F(ProgramTest, ANewBitmapIsAsPrivateAsItsFrame) {
    const struct {
        mode_t frame, umask, bitmap;
    } cases[] = {
        {0600, 022, 0600}, {0640, 022, 0640}, {0644, 022, 0644}, {0666, 002, 0664},
        {0644, 077, 0600}, {0755, 022, 0644}, {0400, 022, 0400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("frame " + Octal(c.frame) + ", umask " + Octal(c.umask));
        fs::remove(At("clip1.BMP"));
        WriteFile(At("clip1.dat"), FixtureFrame());
        ASSERT_EQ(chmod(At("clip1.dat").c_str(), c.frame), 0);
        const mode_t saved = umask(c.umask);  // the run inherits it
        const RunResult r = Run({"clip1.dat"});
        umask(saved);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(SameBytes(ReadFile(At("clip1.BMP")), ExpectedBitmap()));
        struct stat made {};
        ASSERT_EQ(stat(At("clip1.BMP").c_str(), &made), 0);
        EXPECT_EQ(Octal(made.st_mode), Octal(c.bitmap));
    }
}

}  // namespace
}  // namespace frame2bmp::testing
