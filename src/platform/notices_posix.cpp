// Notices on a terminal or in a script: each text on a line of its own on
// standard error; a question's answer is one line from standard input. A
// notice waits for Enter, as a box waits for OK, only when someone is
// there to press it and can see that it waits: standard input and standard
// error both terminals. Otherwise a script would hang, unseen.
//
// Started from a desktop (no controlling terminal at all, and a display to
// show it on) a notice is a message box instead, shown by frame2bmp-dialog
// from beside this program. A run from a terminal or from a script started
// in one never shows a box, whatever is redirected. If a box cannot be
// shown, the notice falls back to standard error, so it is never lost and a
// failure to ask is never taken for Yes.

#include "platform/notices.h"

#include "platform/write_all_posix.h"

#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace frame2bmp {
namespace {

// The input the coming notices belong to, in a run of several files, and
// whether its line has yet to go to standard error.
std::string_view currentInput;
bool introducing = false;
bool inputLinePending = false;

std::span<const std::uint8_t> AsBytes(const char* text, std::size_t size) {
    return {reinterpret_cast<const std::uint8_t*>(text), size};
}

// To standard error; if it is closed or full, there is nowhere else to say it.
void WriteToStandardError(std::string_view text) {
    WriteAll(STDERR_FILENO, {AsBytes(text.data(), text.size())});
}

// Paths come from file names, which may hold any byte: control bytes are
// shown as '?' so that a crafted name cannot drive the terminal. The text and
// its ending go out together, in one write when they fit, so that other
// writers to the same terminal do not cut into the line.
void WriteShown(std::string_view text, std::string_view ending) {
    char chunk[512];
    std::size_t used = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        chunk[used++] = (byte < 32 || byte == 127) ? '?' : c;
        if (used == sizeof chunk) {
            WriteAll(STDERR_FILENO, {AsBytes(chunk, used)});
            used = 0;
        }
    }
    WriteAll(STDERR_FILENO, {AsBytes(chunk, used), AsBytes(ending.data(), ending.size())});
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

// Decided once per process, when the first notice comes (notices come from
// one thread only).
enum class Desktop { Undecided, Yes, No };
Desktop desktop = Desktop::Undecided;

bool DecideFromADesktop() {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) return false;
    const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return true;
    close(terminal);
    return false;
}

bool FromADesktop() {
    if (desktop == Desktop::Undecided) desktop = DecideFromADesktop() ? Desktop::Yes : Desktop::No;
    return desktop == Desktop::Yes;
}

bool SomeoneAtTheTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

void WriteInputLine() {
    if (!inputLinePending) return;
    inputLinePending = false;
    WriteShown(currentInput, ":\n");
}

// Runs frame2bmp-dialog from this program's own folder and waits for it:
// the second box of a pair appears only after the first is gone.
BoxAnswer ShowBox(const char* kind, std::string_view text) {
    static constexpr char HELPER[] = "frame2bmp-dialog";
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - sizeof HELPER);
    if (length <= 0) return BoxAnswer::NotShown;
    const std::string_view self(path, static_cast<std::size_t>(length));
    const std::size_t folderEnd = self.rfind('/') + 1;
    std::memcpy(path + folderEnd, HELPER, sizeof HELPER);

    // The text, after its input's path in a run of several files: each is a
    // path or a notice, so both fit.
    char message[2 * PATH_MAX + 2];
    std::size_t used = 0;
    const auto append = [&](std::string_view part) {
        const std::size_t room = sizeof message - 1 - used;
        const std::size_t size = part.size() < room ? part.size() : room;
        if (size > 0) std::memcpy(message + used, part.data(), size);
        used += size;
    };
    if (introducing) {
        append(currentInput);
        append(":\n");
    }
    append(text);
    message[used] = '\0';
    // posix_spawn takes char* for historical reasons; it changes nothing.
    char* const argv[] = {const_cast<char*>(HELPER), const_cast<char*>(kind), message, nullptr};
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

void ShowNotice(std::string_view text) {
    if (FromADesktop() && ShowBox("notice", text) != BoxAnswer::NotShown) return;
    WriteInputLine();
    if (!SomeoneAtTheTerminal()) {
        WriteShown(text, "\n");
        return;
    }
    // Enter dismisses the notice; the terminal echoes it, ending the line.
    WriteShown(text, " [Enter] ");
    if (!ReadAnswerLine().ended) WriteToStandardError("\n");
}

bool AskYesNo(std::string_view text) {
    if (FromADesktop()) {
        const BoxAnswer answer = ShowBox("question", text);
        if (answer != BoxAnswer::NotShown) return answer == BoxAnswer::Yes;
    }
    WriteInputLine();
    WriteShown(text, " [y/N] ");
    const Line answer = ReadAnswerLine();
    // A terminal echoes the user's newline; otherwise end the line ourselves.
    if (!answer.ended || !isatty(STDIN_FILENO)) {
        WriteToStandardError("\n");
    }
    return answer.yes;
}

void IntroduceNoticesWith(std::string_view inputPath) {
    currentInput = inputPath;
    introducing = true;
    inputLinePending = true;
}

}  // namespace frame2bmp
