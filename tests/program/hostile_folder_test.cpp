// Folders that change under the run, or that let it do less than it asks:
// a folder swapped for a link between two steps, a folder the user may not
// write or only add to, a hard link moved onto the output's name. The
// bitmap lands beside the frame that was read or nowhere, and a file is
// written in place only when it is the one the user was asked about and
// no other name leads to it.

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>

#include "fixture.h"
#include "system_calls.h"

namespace frame2bmp::testing {
namespace {

// Each system call a run makes once it has the frame's path: held there
// while the frame's folder, which another user owns, is swapped for a link
// to a folder of root's. The run as root writes nothing in root's folder.
TEST_F(OtherUsersTest, FolderSwappedForALinkBetweenStepsGetsNothing) {
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const Bytes frame = FixtureFrame();
    const Bytes bitmap = ExpectedBitmap();
    const Bytes theirs(3000, 'n');
    const Bytes roots(4000, 'r');
    const fs::path att = At("shared/att");
    const fs::path target = At("victim");
    const struct {
        std::string label;
        bool replace;
    } scenarios[] = {{"new output", false}, {"replacing, after Yes", true}};
    std::map<std::string, std::map<std::string, int>> table;
    for (const auto& s : scenarios) {
        // nobody's folder shared/att/sub holds the frame (and an old
        // output); root's folder holds a file of the output's name when
        // the run replaces one.
        const auto prepare = [&] {
            fs::remove_all(att);
            fs::remove_all(target);
            fs::create_directories(att / "sub");
            fs::create_directory(target);
            WriteFile(att / "sub/clip.dat", frame);
            if (s.replace) {
                WriteFile(att / "sub/clip.BMP", theirs);
                WriteFile(target / "clip.BMP", roots);
            }
            for (const auto& path : {att, att / "sub", att / "sub/clip.dat", att / "sub/clip.BMP"}) {
                if (fs::exists(path)) Own(path, NOBODY, fs::is_directory(path) ? 0755 : 0644);
            }
        };
        const RunOptions options = As("root", {"shared/att/sub/clip.dat"}, s.replace ? "y\n" : "", dir_);
        const auto swap = [&] {
            const std::string script = "cd '" + att.string() + "' && mv sub moved && ln -s '" + target.string() +
                                       "' sub";
            const RunResult r = ShellAs("nobody", script);
            EXPECT_EQ(r.exitCode, 0) << "nobody could not swap the folder: " << r.err;
        };
        prepare();
        const std::vector<CallSite> sites = CallSites(options);
        ASSERT_GT(sites.size(), 5u) << "strace saw no system calls";
        // From the first call that names the frame's folder on (the
        // program's own, not the execve that starts it): before it, a swap
        // only hides the frame.
        bool named = false;
        for (const CallSite& site : sites) {
            named = named || (site.call != "execve" && site.shown.find("att/sub") != std::string::npos);
            if (!named || !CanHoldAt(site.call) || site.call == "close" || site.call == "writev") continue;
            SCOPED_TRACE(s.label + ", swapped at " + site.Label());
            prepare();
            bool held = false;
            const RunResult r = RunHeldAt(options, site, At("bin/frame2bmp"), swap, held);
            EXPECT_TRUE(held) << "the run was never seen waiting there";
            EXPECT_TRUE(r.exited) << "signal " << r.signal;
            EXPECT_EQ(r.exitCode, ExitStatusFor(r.err)) << r.err;

            // Root's folder is as it was.
            EXPECT_EQ(Names(target), s.replace ? std::vector<std::string>{"clip.BMP"} : std::vector<std::string>{});
            if (s.replace) {
                EXPECT_TRUE(SameBytes(ReadFile(target / "clip.BMP"), roots));
            }
            // nobody's folder, now named moved, holds the bitmap, the old
            // file, or (new output) nothing.
            std::vector<std::pair<std::string, Bytes>> known = {{"the bitmap", bitmap}};
            if (s.replace) known.push_back({"the old file", theirs});
            const std::string landed = WhatIsAt(att / "moved/clip.BMP", known);
            EXPECT_NE(landed, "torn");
            std::string outcome = fs::exists(target / "clip.BMP") && ReadFile(target / "clip.BMP") != roots
                                      ? "written in root's folder"
                                      : "in the frame's folder: " + landed;
            const std::string asked = Prompt("shared/att/sub/clip.dat", "shared/att/sub/clip.BMP");
            ++table[s.label][outcome + (r.err.empty() || r.err == asked ? "" : ", with a notice")];
        }
    }
    PrintOutcomes("The frame's folder swapped for a link while a system call waits:", table);
}

// A bitmap written in place (a folder nobody may not write, holding
// nobody's bitmap) is flushed to disk with --sync before it is reported, as
// a replacement by rename is; without it, nothing is flushed, as the man
// page says of a file written in place.
TEST_F(OtherUsersTest, SyncFlushesABitmapWrittenInPlace) {
    const fs::path folder = At("folder");
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "--sync" : "without --sync");
        fs::remove_all(folder);
        fs::create_directory(folder);
        Own(folder, 0, 0755);
        WriteFile(folder / "clip1.dat", FixtureFrame());
        WriteFile(folder / "clip1.BMP", Bytes(3000, 'n'));
        Own(folder / "clip1.BMP", NOBODY, 0644);
        RunOptions options({At("bin/frame2bmp").string(), "-f", "clip1.dat"}, std::string(), folder.string());
        if (sync) options.argv.insert(options.argv.begin() + 1, "--sync");
        bool written = false;
        bool flushedAfter = false;
        for (const CallSite& site : CallSites(options, AsUser("nobody"))) {
            written = written || (site.call == "writev" && site.shown.find("iov_len=54}") != std::string::npos);
            flushedAfter = flushedAfter || (written && (site.call == "fdatasync" || site.call == "fsync"));
        }
        EXPECT_TRUE(written);
        EXPECT_EQ(flushedAfter, sync);
        EXPECT_TRUE(SameBytes(ReadFile(folder / "clip1.BMP"), ExpectedBitmap()));
        EXPECT_EQ(Status(folder / "clip1.BMP").st_uid, NOBODY) << "not written in place";
    }
}

// A folder nobody may not write (root's, 0755) holding nobody's bitmaps:
// nobody's run writes them in place. A signal that ends the run while a
// file is cut and written waits for its last byte: each name holds its old
// content or the whole bitmap, never an empty or torn file, and the run
// dies of the signal. Sent by strace to the thread that writes as it cuts
// the file, or to the process (any thread) while a thread is held as it
// cuts or writes.
TEST_F(OtherUsersTest, ASignalWaitsForTheLastByteWrittenInPlace) {
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const fs::path folder = At("folder");
    const Bytes old(3000, 'n');
    const std::vector<std::string> frames = {"clip1.dat", "clip2.dat"};
    const auto prepare = [&] {
        fs::remove_all(folder);
        fs::create_directory(folder);
        Own(folder, 0, 0755);
        for (const std::string& frame : frames) {
            WriteFile(folder / frame, FixtureFrame());
            const fs::path output = folder / (frame.substr(0, 5) + ".BMP");
            WriteFile(output, old);
            Own(output, NOBODY, 0644);
        }
    };
    const std::vector<std::string> one = {"-f", "clip1.dat"};
    const std::vector<std::string> two = {"-f", "-j", "2", "clip1.dat", "clip2.dat"};
    const struct {
        std::string label;
        int signal;
        std::vector<std::string> args;
        std::string injection;  // strace's, to the writing thread; empty: sent to the process
        std::string heldAt{};   // the call a thread is held at meanwhile
    } cases[] = {
        {"SIGTERM as the file is cut", SIGTERM, one, "inject=ftruncate:signal=SIGTERM"},
        {"SIGINT as a thread of -j 2 cuts its file", SIGINT, two, "inject=ftruncate:signal=SIGINT:when=1"},
        {"SIGHUP to the process as the file is cut", SIGHUP, one, "", "ftruncate"},
        {"SIGTERM to the process as a thread of -j 2 writes", SIGTERM, two, "", "writev"},
    };
    const std::vector<std::pair<std::string, Bytes>> known = {{"the bitmap", ExpectedBitmap()}, {"the old file", old}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        prepare();
        RunResult r;
        if (!c.injection.empty()) {
            r = RunProgram(As("nobody", c.args, "", folder, {c.injection}));
        } else {
            const std::string program = At("bin/frame2bmp").string();
            bool held = false;
            r = RunHeldAt(As("nobody", c.args, "", folder), {c.heldAt, 1, ""}, program,
                          [&] { kill(RunningProcess(program), c.signal); }, held, {});
            EXPECT_TRUE(held) << "the run was never seen waiting at " << c.heldAt;
        }
        // runuser tells its child's death by a signal as 128 and its number.
        EXPECT_EQ(r.exited ? r.exitCode - 128 : r.signal, c.signal) << "status " << r.exitCode << ": " << r.err;
        std::map<std::string, int> held;
        for (const char* output : {"clip1.BMP", "clip2.BMP"}) ++held[WhatIsAt(folder / output, known)];
        EXPECT_EQ(held["the old file"] + held["the bitmap"], 2) << "a file was left empty or torn";
        EXPECT_GE(held["the bitmap"], 1) << "no file was written: the signal came before the cut";
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"clip1.BMP", "clip1.dat", "clip2.BMP", "clip2.dat"}));
    }
}

// frame2bmp clip.BMP with clip.BMP a frame, where no new file can take its
// name: a folder the user may not write, or a sticky one where the frame is
// root's. The frame may be the only copy: it is never written in place.
// (In the sticky folder a new file can be made, just not renamed over the
// frame: under a size limit its writing fails first.)
TEST_F(OtherUsersTest, TheFrameIsNeverWrittenInPlace) {
    const Bytes frame = FixtureFrame();
    const Bytes bitmap = ExpectedBitmap();
    const fs::path folder = At("folder");
    const struct {
        std::string label;
        mode_t folderMode;
        uid_t frameOwner;
        mode_t frameMode;
        std::string limitedNotice;
    } folders[] = {
        {"root's folder, nobody's frame", 0755, NOBODY, 0644, "Can't create file clip.BMP: Permission denied"},
        {"sticky folder, root's frame nobody may write", 01777, 0, 0666, "Write error on clip.BMP: File too large"},
    };
    // Refused, whatever the system said of the new file it could not make.
    const std::string refused = Prompt("clip.BMP", "clip.BMP") + "frame2bmp: clip.BMP: Can't create file clip.BMP";
    for (const auto& f : folders) {
        const auto prepare = [&] {
            fs::remove_all(folder);
            fs::create_directory(folder);
            Own(folder, 0, f.folderMode);
            WriteFile(folder / "clip.BMP", frame);
            Own(folder / "clip.BMP", f.frameOwner, f.frameMode);
        };
        const RunOptions run = Typed({{At("bin/frame2bmp").string(), "clip.BMP"}, "y\n", folder.string()});
        const RunOptions plain = As("nobody", {"clip.BMP"}, "y\n", folder);
        RunOptions limited = plain;
        // After runuser, whose session could set limits of its own.
        limited.argv.insert(limited.argv.begin() + static_cast<std::ptrdiff_t>(AsUser("nobody").size()),
                            {"/usr/bin/prlimit", "--fsize=76080", "--"});
        for (const RunOptions* options : std::initializer_list<const RunOptions*>{&plain, &limited}) {
            SCOPED_TRACE(f.label + (options == &plain ? "" : ", under a size limit of 76080 bytes"));
            prepare();
            const std::string err = RunAsIs(*options).err;
            if (options == &plain) {
                EXPECT_EQ(err.substr(0, refused.size()), refused) << err;
            } else {
                EXPECT_EQ(err, Prompt("clip.BMP", "clip.BMP") + Line("clip.BMP", f.limitedNotice));
            }
            EXPECT_TRUE(SameBytes(ReadFile(folder / "clip.BMP"), frame)) << "the frame changed";
            EXPECT_EQ(Names(folder), std::vector<std::string>{"clip.BMP"});
        }

        prepare();
        const std::vector<CallSite> sites = CallSites(run, AsUser("nobody"));
        ASSERT_GT(sites.size(), 5u) << "strace saw no system calls";
        std::map<std::string, int> table;
        for (const CallSite& site : sites) {
            SCOPED_TRACE(f.label + ", killed at " + site.Label());
            prepare();
            RunProgram(InjectedAt(run, site, "signal=SIGKILL", AsUser("nobody")));
            EXPECT_TRUE(SameBytes(ReadFile(folder / "clip.BMP"), frame)) << "the frame changed";
            for (const auto& name : Names(folder)) {
                if (name == "clip.BMP") continue;
                EXPECT_TRUE(SameBytes(ReadFile(folder / name), bitmap)) << "left " << name;
                ++table["a whole bitmap left as " + name.substr(0, name.find("frame2bmp-")) + "..."];
            }
            ++table["the frame kept"];
        }
        std::cout << f.label << ", killed at each system call:\n";
        for (const auto& [outcome, count] : table) std::cout << "  " << outcome << ": " << count << "\n";
    }
}

// With fs.protected_hardlinks=0 anyone may hard-link a file they cannot
// even read. The setting is put back as it was, whatever happens.
class UnprotectedHardLinksTest : public OtherUsersTest {
protected:
    void SetUp() override {
        OtherUsersTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        std::ifstream in(SETTING);
        if (!(in >> original_)) GTEST_SKIP() << "cannot read " << SETTING;
        if (!Write("0")) GTEST_SKIP() << "cannot set " << SETTING << " to 0 here";
        changed_ = true;
    }
    void TearDown() override {
        if (changed_) {
            EXPECT_TRUE(Write(original_)) << SETTING << " not put back to " << original_;
        }
        OtherUsersTest::TearDown();
    }

    static bool Write(const std::string& value) {
        std::ofstream out(SETTING);
        out << value << "\n";
        out.close();
        return !out.fail();
    }

    static constexpr const char* SETTING = "/proc/sys/fs/protected_hardlinks";
    std::string original_;
    bool changed_ = false;
};

// In a sticky folder nobody may not rename over daemon's output, which
// daemon lets anyone write: the run falls back to writing in place. Held at
// each system call, daemon puts a hard link to nobody's private file at the
// name. That file is never truncated or written.
TEST_F(UnprotectedHardLinksTest, HardLinkMovedOntoTheNameIsNotWritten) {
    ASSERT_EQ(access("/usr/bin/strace", X_OK), 0) << "strace (Debian's strace) is needed";
    const fs::path folder = At("sticky");
    const Bytes secret = {'p', 'r', 'i', 'v', 'a', 't', 'e'};
    const Bytes old(3000, 'd');
    const auto prepare = [&] {
        fs::remove_all(folder);
        fs::create_directory(folder);
        Own(folder, 0, 01777);
        WriteFile(folder / "clip1.dat", FixtureFrame());
        Own(folder / "clip1.dat", NOBODY, 0644);
        WriteFile(folder / "clip1.BMP", old);
        Own(folder / "clip1.BMP", DAEMON, 0666);
        fs::remove(At("victim/private"));
        WriteFile(At("victim/private"), secret);
        Own(At("victim/private"), NOBODY, 0600);
    };
    const auto plant = [&] {
        const std::string script = "rm -f '" + (folder / "clip1.BMP").string() + "' && ln '" +
                                   At("victim/private").string() + "' '" + (folder / "clip1.BMP").string() + "'";
        const RunResult r = ShellAs("daemon", script);
        EXPECT_EQ(r.exitCode, 0) << "daemon could not plant the link: " << r.err;
    };
    // Planted after the question, the link is another file than the one
    // asked about: the run asks again, and the second Yes replaces the link.
    const RunOptions traced = Typed({{At("bin/frame2bmp").string(), "clip1.dat"}, "y\ny\n", folder.string()});
    prepare();
    const std::vector<CallSite> sites = CallSites(traced, AsUser("nobody"));
    ASSERT_GT(sites.size(), 5u) << "strace saw no system calls";
    std::map<std::string, int> table;
    bool named = false;  // from the program's first call that names the frame on
    for (const CallSite& site : sites) {
        named = named || (site.call != "execve" && site.shown.find("clip1") != std::string::npos);
        if (!named || !CanHoldAt(site.call) || site.call == "close" || site.call == "read") continue;
        SCOPED_TRACE("planted at " + site.Label());
        prepare();
        bool held = false;
        const RunResult r = RunHeldAt(traced, site, At("bin/frame2bmp"), plant, held, AsUser("nobody"));
        EXPECT_TRUE(held) << "the run was never seen waiting there";
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.exitCode, ExitStatusFor(r.err)) << r.err;
        EXPECT_TRUE(SameBytes(ReadFile(At("victim/private")), secret)) << "nobody's private file changed";
        EXPECT_EQ(Status(At("victim/private")).st_mode & 07777, 0600u);
        ++table[WhatIsAt(
            folder / "clip1.BMP",
            {{"the bitmap", ExpectedBitmap()}, {"daemon's old file", old}, {"the link to the private file", secret}})];
    }
    std::cout << "A hard link to nobody's file planted while a system call waits; the name then held:\n";
    for (const auto& [outcome, count] : table) std::cout << "  " << outcome << ": " << count << "\n";
}

// A file that another name also leads to is never written in place: the
// other name would change too.
TEST_F(UnprotectedHardLinksTest, AFileWithASecondLinkIsNeverWrittenInPlace) {
    const Bytes old(3000, 'd');
    const struct {
        std::string label;
        mode_t folderMode;
        uid_t outputOwner;
    } cases[] = {
        {"sticky folder, daemon's output", 01777, DAEMON},
        {"root's folder, nobody's output", 0755, NOBODY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path folder = At("folder");
        fs::remove_all(folder);
        fs::remove(At("victim/other"));
        fs::create_directory(folder);
        WriteFile(folder / "clip1.dat", FixtureFrame());
        Own(folder / "clip1.dat", NOBODY, 0644);
        WriteFile(folder / "clip1.BMP", old);
        Own(folder / "clip1.BMP", c.outputOwner, 0666);
        fs::create_hard_link(folder / "clip1.BMP", At("victim/other"));
        Own(folder, 0, c.folderMode);
        // Refused, whatever the system said of the new file it could not make.
        const std::string refused = REPLACE_PROMPT + "frame2bmp: clip1.dat: Can't create file clip1.BMP";
        const std::string err = RunAsIs(As("nobody", {"clip1.dat"}, "y\n", folder)).err;
        EXPECT_EQ(err.substr(0, refused.size()), refused) << err;
        EXPECT_TRUE(SameBytes(ReadFile(folder / "clip1.BMP"), old));
        EXPECT_TRUE(SameBytes(ReadFile(At("victim/other")), old));
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"clip1.BMP", "clip1.dat"}));
    }
}

// A folder with chattr's append-only or immutable flag: names may be added
// (append-only) but none removed or renamed over, not even by root.
class FlaggedFolderTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        folder_ = At("folder");
        fs::create_directory(folder_);
        const RunResult r = Chattr("+a");
        if (r.exitCode != 0) {
            GTEST_SKIP() << "this file system takes no append-only flag (chattr +a: " << r.err << ")";
        }
        Chattr("-a");
    }
    void TearDown() override {
        Chattr("-a");
        Chattr("-i");
        ProgramTest::TearDown();
    }
    RunResult Chattr(const std::string& flag) { return RunProgram({{"/usr/bin/chattr", flag, folder_.string()}}); }

    fs::path folder_;
};

TEST_F(FlaggedFolderTest, NothingLeftNothingWrittenThroughAnotherLink) {
    const Bytes old(3000, 'o');
    const Bytes bitmap = ExpectedBitmap();
    const struct {
        std::string label;
        std::string flag;
        bool secondLink;
    } cases[] = {
        {"append-only folder", "+a", false},
        {"append-only folder, output with a second link", "+a", true},
        {"immutable folder", "+i", false},
        {"immutable folder, output with a second link", "+i", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Chattr("-a");
        Chattr("-i");
        fs::remove_all(folder_);
        fs::remove(At("other"));
        fs::create_directory(folder_);
        WriteFile(folder_ / "clip1.dat", FixtureFrame());
        WriteFile(folder_ / "clip1.BMP", old);
        if (c.secondLink) fs::create_hard_link(folder_ / "clip1.BMP", At("other"));
        ASSERT_EQ(Chattr(c.flag).exitCode, 0);

        const RunResult r = RunProgram(Typed({{FRAME2BMP_BINARY, "clip1.dat"}, "y\n", folder_.string()}));
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(REPLACE_PROMPT, 0), 0u) << r.err;
        if (c.secondLink) {
            EXPECT_TRUE(SameBytes(ReadFile(At("other")), old)) << "written through the other link";
            EXPECT_TRUE(SameBytes(ReadFile(folder_ / "clip1.BMP"), old));
        } else {
            EXPECT_NE(WhatIsAt(folder_ / "clip1.BMP", {{"the bitmap", bitmap}, {"the old file", old}}), "torn");
        }
        // Anything left beside the output is told, and the run fails.
        for (const auto& name : Names(folder_)) {
            if (name == "clip1.BMP" || name == "clip1.dat") continue;
            EXPECT_NE(r.exitCode, 0) << name << " left, and the run ended with status 0";
            EXPECT_NE(r.err.find(name), std::string::npos) << name << " left, untold: " << r.err;
        }
        if (r.err == REPLACE_PROMPT) {
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_TRUE(SameBytes(ReadFile(folder_ / "clip1.BMP"), bitmap));
        } else {
            EXPECT_NE(r.exitCode, 0) << r.err;
        }
    }
}

// New bitmaps flushed in groups wait under temporary names, which an
// append-only folder would never let go again: there each is flushed and
// linked to its name alone. An immutable folder takes no new name at all.
// The same where statx, which tells the folder's flags, is refused (as a
// filter on system calls refuses it): the flags are read another way.
TEST_F(FlaggedFolderTest, FlushedBatchLeavesNoNameItCannotRemove) {
    const struct {
        std::string flag;
        bool written;
        bool statxRefused;
    } cases[] = {{"+a", true, false}, {"+i", false, false}, {"+a", true, true}, {"+i", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag + (c.statxRefused ? ", statx refused" : ""));
        if (c.statxRefused && UNDER_EMULATOR) continue;
        Chattr("-a");
        Chattr("-i");
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        std::vector<std::string> argv = {FRAME2BMP_BINARY, "--sync"};
        for (const char* frame : {"clip1.dat", "clip2.dat", "clip3.dat"}) {
            WriteFile(folder_ / frame, FixtureFrame());
            argv.push_back(frame);
        }
        ASSERT_EQ(Chattr(c.flag).exitCode, 0);

        RunOptions options{argv};
        options.directory = folder_.string();
        const RunResult r = RunProgram(c.statxRefused ? UnderStrace(options, {"inject=statx:error=EPERM"}) : options);
        EXPECT_EQ(r.exitCode, c.written ? 0 : 1) << r.err;
        std::vector<std::string> expected = {"clip1.dat", "clip2.dat", "clip3.dat"};
        if (c.written) expected.insert(expected.end(), {"clip1.BMP", "clip2.BMP", "clip3.BMP"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder_), expected) << r.err;
        if (!c.written) continue;
        EXPECT_EQ(r.err, "");
        for (const char* bitmap : {"clip1.BMP", "clip2.BMP", "clip3.BMP"}) {
            EXPECT_TRUE(SameBytes(ReadFile(folder_ / bitmap), ExpectedBitmap())) << bitmap;
        }
    }
}

}  // namespace
}  // namespace frame2bmp::testing
