// How the POSIX program speaks on a terminal: lines on standard error, and
// an answer read from the terminal.
#pragma once

#include <climits>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "platform/notices.h"

namespace frame2bmp {

// One line being put together for standard error, written at once by
// Write() with one system call, so that the lines of runs sharing a terminal
// or a log never cut into each other and grep finds each one whole. Paths
// come from file names, which may hold any byte: Quoted() writes a path as
// it is, or, when it holds a control byte or a colon or begins with a
// quote, a dollar or a backslash, quoted for the shell, so that a crafted
// name cannot drive the terminal or break the line, and every line about a
// file splits one way: "frame2bmp: ", the frame (up to the first ": ", or
// a quoted word), ": ", the text. Only a path longer than any the system
// opens, or one of many control bytes, can make a line take two writes.
class NoticeLine {
public:
    NoticeLine& Text(std::string_view text);
    NoticeLine& Quoted(std::string_view text);
    // A word of a command to be typed again: quoted as Quoted quotes, and
    // also wherever a blank, a quote or another byte the shell reads
    // stands, so that the shell passes it back as it is.
    NoticeLine& ShellWord(std::string_view word);
    NoticeLine& Number(std::size_t number);
    // If standard error is closed or full, there is nowhere else to say it.
    void Write();

    std::string_view Written() const { return {bytes_, used_}; }

private:
    void Byte(char c);
    NoticeLine& InQuotes(std::string_view text);

    char bytes_[2 * PATH_MAX + 512];  // a frame, a bitmap and the words between
    std::size_t used_ = 0;
};

// A line of the program's own, about no file: "frame2bmp: " and the
// parts, written at once (a usage error, with the usage after it).
void WriteProgramLine(std::initializer_list<std::string_view> parts);

struct TerminalAnswer {
    bool ended;  // a newline arrived (rather than end of input or an error)
    bool yes;    // "y" or "yes" in any case, trailing blanks ignored
};

// Reads one line from standard input a byte at a time, so that nothing
// after it is consumed.
TerminalAnswer ReadAnswerLine();

// The question about one file of a run of several, in a box (--gui): Yes,
// No, Yes to all, No to all and Stop, No the default for Enter and Escape;
// NotShown when no box could be shown. The Windows program keeps its plain
// Yes/No box.
BoxAnswer AskAmongSeveral(std::string_view text);

// A failure of one file of a run of several, in a box (--gui): OK, the
// default for Enter and Escape, and No more boxes, which the caller takes
// as the end of failure boxes for the rest of the run. The Windows program
// keeps its plain OK box.
BoxAnswer ShowNoticeAmongSeveral(std::string_view text);

}  // namespace frame2bmp
