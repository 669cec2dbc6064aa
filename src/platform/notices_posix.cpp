// Notices as a command-line tool gives them: lines on standard error, and
// an answer typed at the terminal. With --gui the failures and the question
// are message boxes instead, shown by frame2bmp-dialog from beside this
// program.

#include "platform/notices_posix.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/notices.h"
#include "platform/write_all_posix.h"

namespace frame2bmp {

NoticeLine& NoticeLine::Text(std::string_view text) {
    for (const char c : text) Byte(c);
    return *this;
}

namespace {

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}

// Whether a path shown as it is could be misread: a control byte would drive
// the terminal or end the line, a colon could be taken for the end of the
// first field, and a leading quote, dollar or backslash for a quoted one.
bool NeedsQuotes(std::string_view path) {
    if (path.empty() || path[0] == '\'' || path[0] == '$' || path[0] == '\\') return true;
    for (const char c : path) {
        if (c == ':' || IsControl(c)) return true;
    }
    return false;
}

// Whether the shell could read a word otherwise than as it is written: all
// but letters, digits, a few marks that mean nothing to it, and bytes
// beyond ASCII (a name's characters in its encoding).
bool NeedsShellQuotes(std::string_view word) {
    static constexpr std::string_view PLAIN = "-_./,+@%=";
    if (word.empty()) return true;
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           PLAIN.find(c) != std::string_view::npos;
        if (!plain) return true;
    }
    return false;
}

}  // namespace

// Quoted as coreutils' quotef quotes for the shell: printable runs in single
// quotes, a quote as \', control bytes in $'...' with C escapes (three octal
// digits but for the common ones), so that `eval` in bash gives the bytes
// back. Other bytes, UTF-8 or not, stay as they are.
NoticeLine& NoticeLine::Quoted(std::string_view path) {
    return NeedsQuotes(path) ? InQuotes(path) : Text(path);
}

NoticeLine& NoticeLine::ShellWord(std::string_view word) {
    return NeedsShellQuotes(word) ? InQuotes(word) : Text(word);
}

NoticeLine& NoticeLine::InQuotes(std::string_view path) {
    enum { NONE, QUOTED, ESCAPED } open = NONE;
    const auto enter = [&](decltype(open) wanted) {
        if (open == wanted) return;
        if (open != NONE) Byte('\'');
        if (wanted == ESCAPED) Byte('$');
        if (wanted != NONE) Byte('\'');
        open = wanted;
    };
    for (const char c : path) {
        if (c == '\'') {
            enter(NONE);
            Text("\\'");
        } else if (IsControl(c)) {
            enter(ESCAPED);
            static constexpr char NAMED[] = "abtnvfr";  // bytes 7 to 13
            const auto byte = static_cast<unsigned char>(c);
            Byte('\\');
            if (byte >= 7 && byte <= 13) {
                Byte(NAMED[byte - 7]);
            } else {
                Byte(static_cast<char>('0' + (byte >> 6)));
                Byte(static_cast<char>('0' + ((byte >> 3) & 7)));
                Byte(static_cast<char>('0' + (byte & 7)));
            }
        } else {
            enter(QUOTED);
            Byte(c);
        }
    }
    if (path.empty()) enter(QUOTED);
    enter(NONE);
    return *this;
}

NoticeLine& NoticeLine::Number(std::size_t number) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return Text({digits, static_cast<std::size_t>(end - digits)});
}

void NoticeLine::Write() {
    WriteText(STDERR_FILENO, {bytes_, used_});
    used_ = 0;
}

void NoticeLine::Byte(char c) {
    if (used_ == sizeof bytes_) Write();
    bytes_[used_++] = c;
}

void WriteProgramLine(std::initializer_list<std::string_view> parts) {
    NoticeLine line;
    line.Text("frame2bmp: ");
    for (const std::string_view part : parts) line.Text(part);
    line.Write();
}

TerminalAnswer ReadAnswerLine() {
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
            const bool yes = !tooLong && ((length == 1 && lower(0) == 'y') ||
                                          (length == 3 && lower(0) == 'y' && lower(1) == 'e' && lower(2) == 's'));
            return TerminalAnswer{got > 0, yes};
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

namespace {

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

    // A box's text is a notice's line or less.
    char message[2 * PATH_MAX + 1024];
    const std::size_t used = std::min(text.size(), sizeof message - 1);
    std::memcpy(message, text.data(), used);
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
        case 3:
            return BoxAnswer::YesToAll;
        case 4:
            return BoxAnswer::NoToAll;
        case 5:
            return BoxAnswer::Stop;
        case 6:
            return BoxAnswer::NoMoreBoxes;
        default:
            return BoxAnswer::NotShown;
    }
}

}  // namespace

BoxAnswer ShowNotice(std::string_view text) {
    return ShowBox("notice", text);
}

BoxAnswer AskYesNo(std::string_view text) {
    return ShowBox("question", text);
}

BoxAnswer AskAmongSeveral(std::string_view text) {
    return ShowBox("questions", text);
}

BoxAnswer ShowNoticeAmongSeveral(std::string_view text) {
    return ShowBox("notices", text);
}

}  // namespace frame2bmp
