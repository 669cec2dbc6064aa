// What a whole file's making and replacing do with each kind of entry that
// may stand at the output's name, called in this process in a folder of the
// test's own: one row a case, with the outcome and what stands at the name
// afterwards. The rules themselves are in src/platform/replace.cpp.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/files_posix.h"

namespace frame2bmp {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes OLD = {'o', 'l', 'd'};
// Written as two blocks, as a bitmap's header and pixels are.
const Bytes HEAD = {'n', 'e', 'w'};
const Bytes BODY = {'!'};
const Bytes NEW = {'n', 'e', 'w', '!'};

// The user whom permissions bind: nobody when the test runs as root, who
// may write anything, else the user running it.
constexpr uid_t NOBODY = 65534;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const Bytes& bytes, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

FileIdentity IdentityAt(const fs::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? IdentityOf(status) : FileIdentity{};
}

// What stands at `path`, told apart from the entry that was looked at
// (`looked`) and one that took the name after the look (`swappedIn`).
std::string WhatStands(const fs::path& path, const FileIdentity& looked, const FileIdentity& swappedIn) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return "nothing";
    if (S_ISDIR(status.st_mode)) return "the folder";
    if (S_ISFIFO(status.st_mode)) return "the FIFO";
    if (S_ISLNK(status.st_mode)) return "the link";
    if (!S_ISREG(status.st_mode)) return "something else";
    const FileIdentity identity = IdentityOf(status);
    const Bytes bytes = ReadAll(path);
    const std::string content = bytes == NEW ? "the new bytes" : bytes == OLD ? "its old bytes" : "other bytes";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    const std::string file = identity == swappedIn ? "the file swapped in"
                             : identity == looked  ? "the file looked at"
                                                   : "a new file";
    return file + " (" + mode + "), " + content;
}

// Every name in `folder` but `except`, with its bytes (a link by where it
// leads): what a call may not change.
std::map<std::string, std::string> Others(const fs::path& folder, const std::string& except) {
    std::map<std::string, std::string> others;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == except) continue;
        if (entry.is_symlink()) {
            others[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            const Bytes bytes = ReadAll(entry.path());
            others[name] = std::string(bytes.begin(), bytes.end());
        } else {
            others[name] = "(not a file)";
        }
    }
    return others;
}

// The effective user for a scope, for the rows of a user whom permissions
// bind; nothing to change when that is the user running the test.
class ActingAs {
public:
    explicit ActingAs(uid_t user) : changed_(user != geteuid()) {
        if (changed_) ok_ = seteuid(user) == 0;
    }
    ~ActingAs() {
        if (changed_ && ok_) {
            EXPECT_EQ(seteuid(0), 0) << std::strerror(errno);
        }
    }
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;
    bool ok() const { return ok_; }

private:
    bool changed_;
    bool ok_ = true;
};

class ReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/frame2bmp-replace-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        // Reachable by the bound user's rows.
        fs::permissions(dir_, fs::perms(0755));
        mask_ = umask(022);
    }
    void TearDown() override {
        umask(mask_);
        // Folders the bound user may not write, made writable to be removed.
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms(0755));
        }
        fs::remove_all(dir_);
    }

    fs::path dir_;
    mode_t mask_ = 0;
};

enum class Call { Create, Replace };

// One case. The row's folder holds the frame, clip1.dat, unless the output
// is the frame itself; `before` makes what stands at clip1.BMP when it is
// looked at, `since` what changes there after the look, before the call.
struct Case {
    std::string label;
    Call call = Call::Replace;
    std::function<void(const fs::path& output)> before = [](const fs::path&) {};
    std::function<void(const fs::path& output)> since = [](const fs::path&) {};
    bool outputIsFrame = false;
    bool bound = false;          // called as a user whom permissions bind
    bool folderWritable = true;  // may the caller make new files in the folder
    bool reader = false;         // a reader holds the FIFO at the name open
    bool lookedAt = true;        // the caller looked at the name first (not -f)
    // Expected:
    WriteOutcome outcome = WriteOutcome::Written;
    int error = 0;
    std::string stands;
};

TEST_F(ReplaceTest, WhatStandsAtTheNameAfterwards) {
    const uid_t bound = geteuid() == 0 ? NOBODY : geteuid();
    const auto file = [](mode_t mode) { return [mode](const fs::path& at) { Write(at, OLD, mode); }; };
    const Case cases[] = {
        // A new output: the name is free when looked at.
        {.label = "nothing, made new", .call = Call::Create, .stands = "a new file (0644), the new bytes"},
        {.label = "a file appeared since the look, made new",
         .call = Call::Create,
         .since = file(0644),
         .outcome = WriteOutcome::Taken,
         .stands = "the file swapped in (0644), its old bytes"},
        // Replacements, after Yes or -f; where the look found nothing, no
        // entry was asked about, and whatever has appeared since is replaced.
        {.label = "nothing, replaced", .stands = "a new file (0644), the new bytes"},
        {.label = "a file appeared since a look that found nothing, replaced",
         .since = file(0600),
         .stands = "a new file (0600), the new bytes"},
        // -f, which does not look first: what the replacement opens is
        // replaced, and where it finds nothing, only a free name is taken.
        {.label = "nothing, unlooked", .lookedAt = false, .stands = "a new file (0644), the new bytes"},
        {.label = "a file that appeared before the call, where nobody looked",
         .since = file(0600),
         .lookedAt = false,
         .stands = "a new file (0600), the new bytes"},
        {.label = "a file, unlooked",
         .before = file(0640),
         .lookedAt = false,
         .stands = "a new file (0640), the new bytes"},
        {.label = "a file, unlooked, in a folder the user may not write",
         .before = file(0644),
         .bound = true,
         .folderWritable = false,
         .lookedAt = false,
         .stands = "the file looked at (0644), the new bytes"},
        {.label = "a file", .before = file(0640), .stands = "a new file (0640), the new bytes"},
        {.label = "a link to a file",
         .before =
             [](const fs::path& at) {
                 Write(at.parent_path() / "target", OLD, 0600);
                 fs::create_symlink("target", at);
             },
         .stands = "a new file (0644), the new bytes"},
        {.label = "a link that leads nowhere",
         .before = [](const fs::path& at) { fs::create_symlink("created", at); },
         .stands = "a new file (0644), the new bytes"},
        {.label = "a FIFO with a reader",
         .before = [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         .reader = true,
         .stands = "the FIFO"},
        {.label = "a FIFO nobody reads",
         .before = [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
         .outcome = WriteOutcome::CantCreate,
         .error = ENXIO,
         .stands = "the FIFO"},
        {.label = "a read-only file",
         .before = file(0444),
         .bound = true,
         .outcome = WriteOutcome::CantCreate,
         .error = EACCES,
         .stands = "the file looked at (0444), its old bytes"},
        {.label = "a folder",
         .before = [](const fs::path& at) { fs::create_directory(at); },
         .outcome = WriteOutcome::CantCreate,
         .error = EISDIR,
         .stands = "the folder"},
        {.label = "a file swapped for another since the look",
         .before = file(0644),
         .since =
             [](const fs::path& at) {
                 const fs::path other = at.parent_path() / "other";
                 Write(other, OLD, 0600);
                 fs::rename(other, at);
             },
         .outcome = WriteOutcome::Taken,
         .stands = "the file swapped in (0600), its old bytes"},
        {.label = "the frame itself",
         .before = file(0644),
         .outputIsFrame = true,
         .stands = "a new file (0644), the new bytes"},
        // Where no new file may be made beside it, the file looked at is
        // written in place, unless it is the frame or has another link.
        {.label = "a file, in a folder the user may not write",
         .before = file(0644),
         .bound = true,
         .folderWritable = false,
         .stands = "the file looked at (0644), the new bytes"},
        {.label = "the frame itself, in a folder the user may not write",
         .before = file(0644),
         .outputIsFrame = true,
         .bound = true,
         .folderWritable = false,
         .outcome = WriteOutcome::CantCreate,
         .error = EACCES,
         .stands = "the file looked at (0644), its old bytes"},
        {.label = "a file with a second link, in a folder the user may not write",
         .before =
             [](const fs::path& at) {
                 Write(at, OLD, 0644);
                 fs::create_hard_link(at, at.parent_path() / "second");
             },
         .bound = true,
         .folderWritable = false,
         .outcome = WriteOutcome::CantCreate,
         .error = EACCES,
         .stands = "the file looked at (0644), its old bytes"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A folder of its own for each row: the platform keeps folders open
        // by their paths.
        const fs::path folder = dir_ / std::to_string(row++);
        fs::create_directory(folder);
        const fs::path output = folder / "clip1.BMP";
        const std::string outputPath = output.string();
        if (!c.outputIsFrame) Write(folder / "clip1.dat", OLD, 0644);
        ASSERT_NO_FATAL_FAILURE(c.before(output));
        if (c.bound && bound != geteuid()) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                ASSERT_EQ(lchown(entry.path().c_str(), bound, bound), 0) << entry.path();
            }
            ASSERT_EQ(chown(folder.c_str(), bound, bound), 0);
        }
        if (!c.folderWritable) fs::permissions(folder, fs::perms(0555));
        const std::map<std::string, std::string> others = Others(folder, "clip1.BMP");
        // The frame's own file, held open: the call may never write it.
        const int frame = open((c.outputIsFrame ? output : folder / "clip1.dat").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(frame, 0);
        const int reader = c.reader ? open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;

        WriteResult result;
        FileIdentity looked;
        FileIdentity swappedIn;
        {
            const ActingAs user(c.bound ? bound : geteuid());
            ASSERT_TRUE(user.ok()) << "cannot act as user " << bound << ": " << std::strerror(errno);
            const Folder opened(outputPath.c_str());
            ASSERT_TRUE(opened.IsOpen());
            const Entry entry = LookAt(opened, opened.Name());
            looked = entry.identity;
            c.since(output);
            if (IdentityAt(output) != looked) swappedIn = IdentityAt(output);
            Replacing replacing;
            if (c.lookedAt) replacing.askedAbout = entry.identity;
            replacing.lookedAt = c.lookedAt;
            replacing.frame = IdentityOf(frame);
            result = c.call == Call::Create ? CreateWholeFile(opened, opened.Name(), {HEAD, BODY}, 0666)
                                            : ReplaceWholeFile(opened, opened.Name(), {HEAD, BODY}, replacing);
        }
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.error.code, c.error) << std::strerror(result.error.code);
        EXPECT_EQ(result.leftover[0], '\0') << "left " << result.leftover.data();
        EXPECT_EQ(WhatStands(output, looked, swappedIn), c.stands);
        // Nothing else in the folder changed, nothing was made where a link
        // led, and no temporary name stayed.
        EXPECT_EQ(Others(folder, "clip1.BMP"), others);
        Bytes kept(OLD.size() + 1);
        EXPECT_EQ(pread(frame, kept.data(), kept.size(), 0), static_cast<ssize_t>(OLD.size()));
        kept.resize(OLD.size());
        EXPECT_EQ(kept, OLD) << "the frame was written";
        close(frame);
        if (reader >= 0) {
            Bytes carried(NEW.size() + 1);
            EXPECT_EQ(read(reader, carried.data(), carried.size()), static_cast<ssize_t>(NEW.size()));
            carried.resize(NEW.size());
            EXPECT_EQ(carried, NEW) << "the FIFO's reader";
            close(reader);
        }
    }
}

}  // namespace
}  // namespace frame2bmp
