// What protects a file goes with it: a replacement keeps the old file's
// access control list and extended attributes, gives no group the old
// group's permissions, and a new bitmap is as private as its frame.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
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
    return RunProgram({{"/usr/sbin/runuser", "-u", "nobody", "--", "/usr/bin/test", "-r", path.string()}}).exitCode ==
           0;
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

// Lists and values longer than any fixed buffer: an access list of 700
// named users (5,6 KiB as the kernel stores it) and an attribute of 6000
// bytes. Ext4 keeps no value longer than a block, so they live on a tmpfs
// mounted over the shared folder for the test, and taken away after it.
class LongProtectionsTest : public OtherUsersTest {
protected:
    void SetUp() override {
        OtherUsersTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (mount("frame2bmp-test", At("shared").c_str(), "tmpfs", 0, "mode=0777,size=4m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        mounted_ = true;
        WriteFile(At("shared/clip1.dat"), FixtureFrame());
    }
    void TearDown() override {
        if (mounted_) {
            EXPECT_EQ(umount(At("shared").c_str()), 0) << std::strerror(errno);
        }
        OtherUsersTest::TearDown();
    }

    bool mounted_ = false;
};

TEST_F(LongProtectionsTest, LongListsAndAttributesAreKeptWhole) {
    const fs::path output = At("shared/clip1.BMP");
    std::string entries = "u:nobody:---\n";
    for (int user = 20000; user < 20700; ++user) entries += "u:" + std::to_string(user) + ":r--\n";
    WriteFile(At("entries"), Bytes(entries.begin(), entries.end()));
    const std::string value(6000, 'v');
    for (const bool longList : {true, false}) {
        SCOPED_TRACE(longList ? "700 named users" : "an attribute of 6000 bytes");
        fs::remove(output);
        WriteFile(output, {'o', 'l', 'd'});
        Own(output, 0, 0644);
        ASSERT_TRUE(Tool({"/usr/bin/setfacl", longList ? "-M" : "-m",
                          longList ? At("entries").string() : "u:nobody:---", output.string()}))
            << "setfacl (Debian's acl) is needed, and a tmpfs with access control lists";
        const std::string attribute = longList ? "short" : value;
        ASSERT_TRUE(Tool({"/usr/bin/setfattr", "-n", "user.origin", "-v", attribute, output.string()}))
            << "this kernel's tmpfs takes no user.* attribute of 6000 bytes";
        const auto list = Tool({"/usr/bin/getfacl", "-cp", output.string()});
        ASSERT_TRUE(list);

        EXPECT_EQ(RunIn("root", "y\n").err, REPLACE_PROMPT);
        EXPECT_TRUE(SameBytes(ReadFile(output), ExpectedBitmap()));
        EXPECT_EQ(Tool({"/usr/bin/getfacl", "-cp", output.string()}), list);
        EXPECT_FALSE(NobodyMayRead(output));
        const auto kept = Tool({"/usr/bin/getfattr", "--only-values", "-n", "user.origin", output.string()});
        EXPECT_TRUE(kept == attribute) << "the attribute was dropped or cut: "
                                       << (kept ? std::to_string(kept->size()) + " bytes" : "none");
        EXPECT_EQ(Names(At("shared")), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
    }
}

// A security.* attribute (an SELinux label, file capabilities) is the
// system's to give a new file, as cp -p leaves it: the bitmap does not take
// the old file's.
TEST_F(OtherUsersTest, SecurityAttributesAreLeftToTheSystem) {
    const fs::path output = At("shared/clip1.BMP");
    WriteFile(output, {'o', 'l', 'd'});
    if (!Tool({"/usr/bin/setfattr", "-n", "security.frame2bmp-test", "-v", "old", output.string()})) {
        GTEST_SKIP() << "this file system takes no security.frame2bmp-test attribute";
    }
    const bool user = Tool({"/usr/bin/setfattr", "-n", "user.origin", "-v", "camera 2", output.string()}).has_value();
    EXPECT_EQ(RunIn("root", "y\n").err, REPLACE_PROMPT);
    EXPECT_TRUE(SameBytes(ReadFile(output), ExpectedBitmap()));
    EXPECT_EQ(Tool({"/usr/bin/getfattr", "--only-values", "-n", "security.frame2bmp-test", output.string()}),
              std::nullopt)
        << "the old file's security attribute was copied";
    if (user) {
        EXPECT_EQ(Tool({"/usr/bin/getfattr", "--only-values", "-n", "user.origin", output.string()}),
                  std::optional<std::string>("camera 2"));
    }
}

// As nobody, for as long as `stop` stays open: every name in `folder` that
// begins with `prefix` is opened for reading, over and over. Writes to
// `report` how many times such a name was seen and how many times one
// opened, then exits.
[[noreturn]] void ProbeAsNobody(const std::string& folder, const std::string& prefix, int stop, int report) {
    long seen = 0, opened = 0;
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int ready = 1;
    if (write(report, &ready, sizeof ready) != sizeof ready) _exit(2);
    fcntl(stop, F_SETFL, O_NONBLOCK);
    for (;;) {
        char byte;
        if (read(stop, &byte, 1) == 0) break;
        DIR* names = opendir(folder.c_str());
        if (names == nullptr) _exit(2);
        while (const dirent* entry = readdir(names)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
            ++seen;
            const int fd = openat(dirfd(names), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            if (fd >= 0) {
                ++opened;
                close(fd);
            }
        }
        closedir(names);
    }
    const long counts[2] = {seen, opened};
    _exit(write(report, counts, sizeof counts) == sizeof counts ? 0 : 2);
}

// Runs `options` while nobody, in another process, tries to open every
// name of the temporary files it makes in `folder`: in `counts`, how many
// times such a name was seen, and how many times nobody opened one.
void RunWhileNobodyProbes(const RunOptions& options, const fs::path& folder, RunResult& r, long (&counts)[2]) {
    int stop[2], report[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t prober = fork();
    ASSERT_GE(prober, 0);
    if (prober == 0) {
        close(stop[1]);
        close(report[0]);
        ProbeAsNobody(folder.string(), ".clip1.BMP.frame2bmp-", stop[0], report[1]);
    }
    close(stop[0]);
    close(report[1]);
    int ready = 0;
    ASSERT_EQ(read(report[0], &ready, sizeof ready), static_cast<ssize_t>(sizeof ready))
        << "the prober could not start";
    r = RunProgram(options);
    close(stop[1]);
    const ssize_t got = read(report[0], counts, sizeof counts);
    close(report[0]);
    int status = 0;
    waitpid(prober, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof counts));
}

// The ordinal of the call that would make the new file unnamed, among the
// run's openat calls; 0 when it makes none.
int UnnamedFileOpen(const RunOptions& run) {
    int unnamed = 0;
    for (const CallSite& site : CallSites(run)) {
        if (site.call == "openat" && site.shown.find("O_TMPFILE") != std::string::npos) unnamed = site.n;
    }
    return unnamed;
}

// The old file shuts nobody out by its access list. On a file system
// without unnamed files the new one is made under a temporary name, which
// nobody tries to open all through the replacement, each of its system
// calls held for a moment: at no step may nobody open it (a mode given
// before the list would let nobody in, and keep the file open to read the
// bitmap once written).
TEST_F(OtherUsersTest, AUserTheListShutsOutNeverOpensTheNewFile) {
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const fs::path output = At("shared/clip1.BMP");
    const auto prepare = [&] {
        fs::remove(output);
        WriteFile(output, {'o', 'l', 'd'});
        Own(output, 0, 0644);
        return Tool({"/usr/bin/setfacl", "-m", "u:nobody:---", output.string()}).has_value();
    };
    ASSERT_TRUE(prepare()) << "setfacl (Debian's acl) is needed, on a file system with access control lists";
    const RunOptions run = As("root", {"clip1.dat"}, "y\n", At("shared"));
    // The call that would make the new file unnamed, refused as a file
    // system without O_TMPFILE refuses it.
    int unnamed = 0;
    for (const CallSite& site : CallSites(run)) {
        if (site.call == "openat" && site.shown.find("O_TMPFILE") != std::string::npos) unnamed = site.n;
    }
    ASSERT_GT(unnamed, 0) << "the run made no unnamed file";
    const RunOptions traced = UnderStrace(
        run, {"inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed),
              "inject=fchown,fchmod,fsetxattr,getxattr,listxattr,fgetxattr,flistxattr,fstat,writev,fsync,"
              "close,linkat,renameat,renameat2,unlinkat:delay_enter=40000"});
    ASSERT_TRUE(prepare());

    long counts[2] = {0, 0};
    RunResult r;
    ASSERT_NO_FATAL_FAILURE(RunWhileNobodyProbes(traced, At("shared"), r, counts));

    EXPECT_EQ(r.err, REPLACE_PROMPT);
    EXPECT_TRUE(SameBytes(ReadFile(output), ExpectedBitmap()));
    EXPECT_FALSE(NobodyMayRead(output));
    EXPECT_GT(counts[0], 10) << "the temporary name was never seen: the race was not reached";
    EXPECT_EQ(counts[1], 0) << "nobody opened the new file " << counts[1] << " times of " << counts[0];
    std::cout << "The temporary name seen " << counts[0] << " times, opened by nobody " << counts[1] << " times\n";
    EXPECT_EQ(Names(At("shared")), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
}

// A folder's default access list names nobody, and every file made there
// inherits it; the old file has no list of its own and shuts nobody out
// (root's, group daemon, 0640). Its replacement lets nobody in no more:
// made unnamed, or under a temporary name (a file system without unnamed
// files) that nobody tries to open all through the replacement.
TEST_F(OtherUsersTest, AFoldersDefaultListLetsNobodyInToAReplacement) {
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const fs::path output = At("shared/clip1.BMP");
    ASSERT_TRUE(Tool({"/usr/bin/setfacl", "-d", "-m", "u:nobody:rwx", At("shared").string()}))
        << "setfacl (Debian's acl) is needed, on a file system with access control lists";
    const auto prepare = [&] {
        fs::remove(output);
        WriteFile(output, {'o', 'l', 'd'});
        ASSERT_TRUE(Tool({"/usr/bin/setfacl", "-b", output.string()}));
        Own(output, 0, 0640, DAEMON);
        ASSERT_FALSE(NobodyMayRead(output));
    };
    const RunOptions run = As("root", {"clip1.dat"}, "y\n", At("shared"));
    ASSERT_NO_FATAL_FAILURE(prepare());
    const int unnamed = UnnamedFileOpen(run);
    ASSERT_GT(unnamed, 0) << "the run made no unnamed file";
    const struct {
        std::string label;
        std::vector<std::string> rules;
    } cases[] = {
        {"unnamed", {}},
        {"under a temporary name",
         {"inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed),
          "inject=fchown,fchmod,fsetxattr,fremovexattr,flistxattr,listxattr,fstat,newfstatat,statx,writev,close,"
          "linkat,renameat,renameat2:delay_enter=40000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(prepare());
        long counts[2] = {0, 0};
        RunResult r;
        ASSERT_NO_FATAL_FAILURE(
            RunWhileNobodyProbes(c.rules.empty() ? run : UnderStrace(run, c.rules), At("shared"), r, counts));
        EXPECT_EQ(r.err, REPLACE_PROMPT);
        EXPECT_TRUE(SameBytes(ReadFile(output), ExpectedBitmap()));
        EXPECT_FALSE(NobodyMayRead(output)) << "the folder's list let nobody in";
        const auto list = Tool({"/usr/bin/getfacl", "-cp", output.string()});
        ASSERT_TRUE(list);
        EXPECT_EQ(list->find("user:nobody"), std::string::npos) << *list;
        const struct stat now = Status(output);
        EXPECT_EQ(Octal(now.st_mode), "0640");
        EXPECT_EQ(now.st_gid, DAEMON);
        if (!c.rules.empty()) {
            EXPECT_GT(counts[0], 10) << "the temporary name was never seen: the race was not reached";
            EXPECT_EQ(counts[1], 0) << "nobody opened the new file " << counts[1] << " times of " << counts[0];
        }
        EXPECT_EQ(Names(At("shared")), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
    }
}

// The open that makes the new file answered with a descriptor the run had
// already, standard output (as a file system in user space or a wrapper
// could answer; strace's retval=1): the old file's owner, list and mode go
// to nothing but the file the run made. Standard output is a file in
// another folder, or a device (a node of /dev/null's own, made for the
// test). (The temporary name's path: fat_test.cpp.)
TEST_F(OtherUsersTest, ProtectionsGoOnlyToTheFileMade) {
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const fs::path output = At("shared/clip1.BMP");
    const Bytes old = {'o', 'l', 'd'};
    const auto prepare = [&] {
        fs::remove(output);
        WriteFile(output, old);
        Own(output, DAEMON, 0600);
        ASSERT_TRUE(Tool({"/usr/bin/setfacl", "-m", "u:nobody:---", output.string()}))
            << "setfacl (Debian's acl) is needed, on a file system with access control lists";
    };
    ASSERT_NO_FATAL_FAILURE(prepare());
    const int unnamed = UnnamedFileOpen(As("root", {"clip1.dat"}, "y\n", At("shared")));
    ASSERT_GT(unnamed, 0) << "the run made no unnamed file";
    const Bytes content = {'s', 't', 'a', 'y'};
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "standard output a device" : "standard output a file");
        const fs::path victim = At(device ? "victim/null" : "victim/out");
        fs::remove(victim);
        if (device) {
            ASSERT_EQ(mknod(victim.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
        } else {
            WriteFile(victim, content);
        }
        ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
        ASSERT_NO_FATAL_FAILURE(prepare());
        RunOptions run = As("root", {"clip1.dat"}, "y\n", At("shared"),
                            {"inject=openat:retval=1:when=" + std::to_string(unnamed)});
        run.outputFile = victim.string();
        const RunResult r = RunAsIs(run);
        EXPECT_EQ(r.err,
                  REPLACE_PROMPT + Line("clip1.dat", "Can't create file clip1.BMP: File descriptor in bad state"));
        const struct stat now = Status(victim);
        EXPECT_EQ(Octal(now.st_mode), "0666");
        EXPECT_EQ(now.st_uid, 0u);
        const auto list = Tool({"/usr/bin/getfacl", "-cp", victim.string()});
        ASSERT_TRUE(list);
        EXPECT_EQ(list->find("user:nobody"), std::string::npos) << *list;
        if (!device) {
            EXPECT_TRUE(SameBytes(ReadFile(victim), content));
        }
        EXPECT_TRUE(SameBytes(ReadFile(output), old));
        EXPECT_EQ(Names(At("shared")), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
    }
}

// The protections come from the one entry that was looked at. Held as it
// gives the new file its owner, after it looked at the old file and before
// it read the old file's access list, the run finds another file renamed
// over the old one, with no list: the new file still has the old file's
// list, not a mixture of the old mode and the other file's attributes.
// (The old file is daemon's: a new file that has its owner already is
// given none.)
TEST_F(OtherUsersTest, ProtectionsAreNeverMixedFromTwoFiles) {
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const fs::path output = At("shared/clip1.BMP");
    WriteFile(output, {'o', 'l', 'd'});
    Own(output, DAEMON, 0644);
    ASSERT_TRUE(Tool({"/usr/bin/setfacl", "-m", "u:nobody:---", output.string()}))
        << "setfacl (Debian's acl) is needed, on a file system with access control lists";
    const RunOptions options = As("root", {"clip1.dat"}, "y\n", At("shared"));
    const std::vector<CallSite> sites = CallSites(options);
    const auto given = std::find_if(sites.begin(), sites.end(),
                                    [](const CallSite& site) { return site.call == "fchown"; });
    ASSERT_NE(given, sites.end()) << "the run never gave the new file an owner";
    ASSERT_TRUE(CanHoldAt(given->call));
    const auto swap = [&] {
        WriteFile(At("shared/other"), {'o', 't', 'h', 'e', 'r'});
        Own(At("shared/other"), 0, 0644);
        fs::rename(At("shared/other"), output);
    };
    bool held = false;
    const RunResult r = RunHeldAt(options, *given, At("bin/frame2bmp"), swap, held);
    ASSERT_TRUE(held) << "the run was never seen waiting at " << given->shown;
    EXPECT_EQ(r.err, REPLACE_PROMPT);
    EXPECT_TRUE(SameBytes(ReadFile(output), ExpectedBitmap()));
    EXPECT_FALSE(NobodyMayRead(output)) << "the list of the file looked at was not the one copied";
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
        EXPECT_EQ(now.st_mode & S_IRWXG & ~(others << 3), 0u) << Octal(now.st_mode);
        fs::remove(output);
    }
}

// The same with an access control list: nobody cannot keep group staff, so
// the list's owning-group entry and its mask fall to what others may do;
// the named entries stay, limited by that mask.
TEST_F(OtherUsersTest, AGroupThatCannotBeKeptGetsNoPermissionsThroughTheList) {
    constexpr gid_t STAFF = 50;
    const fs::path output = At("shared/clip1.BMP");
    WriteFile(output, {'o', 'l', 'd'});
    Own(output, DAEMON, 0666, STAFF);
    ASSERT_TRUE(Tool({"/usr/bin/setfacl", "-m", "u:daemon:rwx,g::rwx,g:root:rwx,m::rwx,o::rw-", output.string()}))
        << "setfacl (Debian's acl) is needed, on a file system with access control lists";
    EXPECT_EQ(RunIn("nobody", "y\n").err, REPLACE_PROMPT);
    EXPECT_TRUE(SameBytes(ReadFile(output), ExpectedBitmap()));
    EXPECT_NE(Status(output).st_gid, STAFF);
    const auto list = Tool({"/usr/bin/getfacl", "-cpn", output.string()});
    ASSERT_TRUE(list);
    for (const std::string entry :
         {"user:1:rwx\t#effective:rw-", "group::rw-", "group:0:rwx\t#effective:rw-", "mask::rw-", "other::rw-"}) {
        EXPECT_NE(list->find(entry + "\n"), std::string::npos) << "no " << entry << " in\n" << *list;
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
