// Runs a program as a separate process, feeding its standard input and
// collecting what it writes, as a shell or a script would.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator.h"

namespace frame2bmp::testing {

struct RunResult {
    bool exited = false;  // ended by exit, not by a signal or the time limit
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
    std::string terminal;  // read from the pty: output and echo, carriage returns dropped
};

// Where the program's standard error goes.
enum class ErrorStream {
    Collected,   // a pipe read into RunResult::err
    Closed,      // descriptor 2 closed
    BrokenPipe,  // a pipe nobody reads: writes fail with EPIPE
    Full,        // /dev/full: writes fail with ENOSPC
};

// The session the program runs in.
enum class ControllingTerminal {
    Inherited,  // the test's own, if it has one
    Pty,        // a new session whose controlling terminal is a fresh pty
    None,       // a new session with no terminal, as a desktop starts programs
};

// The limit for a run that must end without waiting for anything (a FIFO
// nobody writes to, a question at a terminal, a stream left open): one that
// waits is stopped there, so the limit only bounds how long such a fault
// takes to show, and is long enough for a sanitized or emulated run on a
// loaded machine to end on its own.
constexpr int WAITS_FOR_NOTHING_SECONDS = 60;

struct RunOptions {
    RunOptions(std::vector<std::string> argv_ = {}, std::optional<std::string> input_ = {}, std::string directory_ = {})
        : argv(std::move(argv_)), input(std::move(input_)), directory(std::move(directory_)) {}

    std::vector<std::string> argv;     // argv[0] is the program's path
    std::optional<std::string> input;  // standard input's content; none: closed
    std::string directory;             // working directory; empty: the test's
    int timeoutSeconds = 30;
    bool terminalInput = false;   // input typed on a terminal (a pty), not piped
    bool terminalError = false;   // standard error shown on that terminal
    bool terminalOutput = false;  // standard output shown on that terminal
    // Pty whenever a standard stream is on the terminal.
    ControllingTerminal controllingTerminal = ControllingTerminal::Inherited;
    ErrorStream error = ErrorStream::Collected;
    long long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes; -1: unchanged
    long long descriptorLimit = -1;    // RLIMIT_NOFILE; -1: unchanged
    long long addressSpaceLimit = -1;  // RLIMIT_AS in bytes; -1: unchanged
    bool inputLeftOpen = false;        // the input pipe stays open until the program ends
    bool outputClosed = false;         // descriptor 1 closed
    std::string inputFile;             // not empty: standard input read from this file
    std::string outputFile;            // not empty: standard output this file, opened read-write
                                       // without truncating (as the shell's 1<>)
    // NAME=value, set over the test's own environment. Unless set here,
    // DISPLAY and WAYLAND_DISPLAY are emptied: a program that sees a display
    // shows its notices as message boxes, which nobody would answer.
    std::vector<std::string> environment;
};

RunResult RunProgram(const RunOptions& options);

}  // namespace frame2bmp::testing
