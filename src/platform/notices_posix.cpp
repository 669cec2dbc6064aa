// Notices as a command-line tool gives them: each one a line on standard
// error, "frame2bmp: PATH: TEXT[: reason]", written with one system call so
// that the lines of runs sharing a terminal or a log never cut into each
// other, and grep finds each one whole. Nothing ever waits for a key.
//
// The question is a line without its end, answered by one line from
// standard input. An answer that is not Yes from anything but a terminal
// (a pipe, a file, nothing at all) is said: "frame2bmp: PATH: kept".
//
// With --gui the failures and the question are modal message boxes instead,
// shown by frame2bmp-dialog from beside this program, with the fixed
// texts. If a box cannot be shown, the notice falls back to its line, so it
// is never lost and a failure to ask is never taken for Yes.

#include "platform/notices_posix.h"

#include "platform/write_all_posix.h"

#include <climits>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace frame2bmp {
namespace {

constexpr std::string_view PROGRAM = "frame2bmp";

bool messageBoxes = false;

// Where this thread's lines go instead of standard error, if anywhere.
thread_local CollectedNotices* collector = nullptr;

// One line being put together for standard error. Paths come from file
// names, which may hold any byte: control bytes are shown as '?' so that a
// crafted name cannot drive the terminal. A line goes out in one write; only
// a path longer than any the system opens can make it take more.
class NoticeLine {
  public:
    NoticeLine& Text(std::string_view text) {
        for (const char c : text) Byte(c);
        return *this;
    }
    NoticeLine& Shown(std::string_view text) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            Byte((byte < 32 || byte == 127) ? '?' : c);
        }
        return *this;
    }
    // If standard error is closed or full, there is nowhere else to say it.
    void Write() {
        if (collector != nullptr) {
            collector->lines.append(bytes_, used_);
        } else {
            WriteText(STDERR_FILENO, {bytes_, used_});
        }
        used_ = 0;
    }

  private:
    void Byte(char c) {
        if (used_ == sizeof bytes_) Write();
        bytes_[used_++] = c;
    }

    char bytes_[PATH_MAX + 512];
    std::size_t used_ = 0;
};

// The start every line of the program shares: "frame2bmp: PATH: ".
NoticeLine& Begin(NoticeLine& line, std::string_view path) {
    return line.Text(PROGRAM).Text(": ").Shown(path).Text(": ");
}

// What a reason says after the notice's text; empty when nothing is known.
std::string_view ReasonText(Notice notice, const Reason& reason, std::span<char> room) {
    if (notice == Notice::Skipped) return "already a bitmap made by frame2bmp";
    if (reason.error != 0) {
        // The GNU strerror_r (C++ compilers define _GNU_SOURCE): it may
        // return a constant string instead of filling `room`. Unlike
        // strerror it is safe with threads.
        return strerror_r(reason.error, room.data(), room.size());
    }
    if (notice != Notice::ReadError) return {};
    // A read that found the end of the file early: a short frame.
    constexpr std::string_view SHORT = "too short for a frame";
    struct stat status {};
    if (reason.input == NO_FILE || fstat(static_cast<int>(reason.input), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        return SHORT;
    }
    char* end = std::to_chars(room.data(), room.data() + room.size(), status.st_size).ptr;
    for (const std::string_view part : {std::string_view(" bytes, "), SHORT}) {
        if (static_cast<std::size_t>(room.data() + room.size() - end) < part.size()) return SHORT;
        end = std::copy(part.begin(), part.end(), end);
    }
    return {room.data(), static_cast<std::size_t>(end - room.data())};
}

void WriteNoticeLine(Notice notice, std::string_view path, const Reason& reason) {
    char room[256];
    const std::string_view why = ReasonText(notice, reason, room);
    NoticeLine line;
    Begin(line, path).Text(TextOf(notice));
    if (!why.empty()) line.Text(": ").Text(why);
    if (!reason.leftover.empty()) line.Text("; left behind: ").Shown(reason.leftover);
    line.Text("\n").Write();
}

struct Line {
    bool ended;  // a newline arrived (rather than end of input or an error)
    bool yes;
};

// Reads one line from standard input a byte at a time, so that nothing after
// it is consumed from a shared pipe. Yes is "y" or "yes" in any case, with
// trailing blanks and CR ignored.
Line ReadAnswerLine() {
    char word[3];
    std::size_t length = 0;
    std::size_t pendingBlanks = 0;
    bool tooLong = false;
    for (;;) {
        char c;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') {
            const auto lower = [&](std::size_t i) { return static_cast<char>(word[i] | 0x20); };
            const bool yes = !tooLong &&
                             ((length == 1 && lower(0) == 'y') ||
                              (length == 3 && lower(0) == 'y' && lower(1) == 'e' && lower(2) == 's'));
            return Line{got > 0, yes};
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++pendingBlanks;
            continue;
        }
        // Blanks followed by more text belong to the answer.
        if (length + pendingBlanks + 1 > sizeof word) {
            tooLong = true;
        } else {
            while (pendingBlanks > 0) {
                word[length++] = ' ';
                --pendingBlanks;
            }
            word[length++] = c;
        }
        pendingBlanks = 0;
    }
}

enum class BoxAnswer { Yes, No, NotShown };

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// Runs frame2bmp-dialog from this program's own folder and waits for it:
// the second box of a pair appears only after the first is gone. Without a
// display to show it on, it is not even started.
BoxAnswer ShowBox(const char* kind, std::string_view text) {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) return BoxAnswer::NotShown;
    static constexpr char HELPER[] = "frame2bmp-dialog";
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - sizeof HELPER);
    if (length <= 0) return BoxAnswer::NotShown;
    const std::string_view self(path, static_cast<std::size_t>(length));
    const std::size_t folderEnd = self.rfind('/') + 1;
    std::memcpy(path + folderEnd, HELPER, sizeof HELPER);

    const std::string message = BoxText(text);
    // posix_spawn takes char* for historical reasons; it changes nothing.
    char* const argv[] = {const_cast<char*>(HELPER), const_cast<char*>(kind),
                          const_cast<char*>(message.c_str()), nullptr};
    pid_t helper;
    if (posix_spawn(&helper, path, nullptr, nullptr, argv, environ) != 0) return BoxAnswer::NotShown;
    int status = 0;
    while (waitpid(helper, &status, 0) < 0) {
        if (errno != EINTR) return BoxAnswer::NotShown;
    }
    if (!WIFEXITED(status)) return BoxAnswer::NotShown;
    switch (WEXITSTATUS(status)) {
        case 0:
            return BoxAnswer::Yes;
        case 1:
            return BoxAnswer::No;
        default:
            return BoxAnswer::NotShown;
    }
}

}  // namespace

void WriteProgramLine(std::initializer_list<std::string_view> parts) {
    NoticeLine line;
    line.Text(PROGRAM).Text(": ");
    for (const std::string_view part : parts) line.Text(part);
    line.Write();
}

void UseMessageBoxes() {
    messageBoxes = true;
}

void Report(Notice notice, std::string_view path, Reason reason) {
    // Only failures are worth a box; what became of a file is a line.
    const auto showBox = [](std::string_view text) { return ShowBox("notice", text) != BoxAnswer::NotShown; };
    if (messageBoxes && IsFailure(notice) && ShowFailureBoxes(notice, path, reason, showBox)) return;
    WriteNoticeLine(notice, path, reason);
}

bool AskToReplace(std::string_view outputPath) {
    if (messageBoxes) {
        const BoxAnswer answer = ShowBox("question", TEXT_REPLACE);
        if (answer != BoxAnswer::NotShown) return answer == BoxAnswer::Yes;
    }
    NoticeLine question;
    Begin(question, outputPath).Text(TEXT_REPLACE).Text(" [y/N] ").Write();
    const Line answer = ReadAnswerLine();
    const bool terminal = isatty(STDIN_FILENO) != 0;
    // A terminal echoes the user's newline; otherwise end the line ourselves.
    if (!answer.ended || !terminal) WriteText(STDERR_FILENO, "\n");
    // No one typed this answer, so no one saw the file kept.
    if (!answer.yes && !terminal) WriteNoticeLine(Notice::Kept, outputPath, {});
    return answer.yes;
}

void CollectNotices(CollectedNotices* collected) {
    collector = collected;
}

void WriteCollected(CollectedNotices& collected) {
    std::string_view lines = collected.lines;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::size_t length = end == std::string_view::npos ? lines.size() : end + 1;
        WriteText(STDERR_FILENO, {lines.data(), length});
        lines.remove_prefix(length);
    }
    collected.lines.clear();
}

}  // namespace frame2bmp
