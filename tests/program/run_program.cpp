/*
 * Runs one program in a forked child and returns what it wrote and how it ended. Before execve,
 * StartChild sets up the child: its session and pty, working directory, resource limits and
 * descriptors 0 to 2. Meanwhile RunProgram's poll loop writes the pending input and collects
 * standard output and error, and the pty's master side, until both streams reach end of file or
 * the deadline passes. Every pipe and pty descriptor is made close-on-exec, so the program keeps
 * only what was duplicated onto 0 to 2. The parent must close its copies of the child's ends for
 * end of file to arrive.
 */
#include "run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace frame2bmp::testing {
namespace {

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const RunOptions& options, char* const* argv, char* const* envp, int input, int output,
                             int error, const char* terminal) {
    // setsid comes first: a session leader that opens a terminal without O_NOCTTY takes it as its
    // controlling terminal. The exit codes 125, 126 and 127 tell a failed open, chdir and execve
    // apart.
    if (terminal != nullptr) {
        setsid();  // the pty becomes the controlling terminal when opened
        const int opened = open(terminal, O_RDWR);
        if (opened < 0) _exit(125);
        if (options.terminalInput) input = opened;
        if (options.terminalError) error = opened;
        if (options.terminalOutput) output = opened;
    } else if (options.controllingTerminal == ControllingTerminal::None) {
        setsid();  // a session of its own, with no terminal
    }
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Soft and hard limits are set alike, so the program cannot raise them again; a negative value
    // leaves the limit as inherited.
    const auto limitTo = [](int resource, long long value) {
        if (value < 0) return;
        const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        setrlimit(resource, &limit);
    };
    limitTo(RLIMIT_NOFILE, options.descriptorLimit);
    limitTo(RLIMIT_AS, options.addressSpaceLimit);
    // With no input source, descriptor 0 is closed rather than left pointing at the test's own.
    if (input >= 0) {
        dup2(input, 0);
    } else {
        close(0);
    }
    if (options.outputClosed) {
        close(1);
    } else {
        dup2(output, 1);
    }
    // A terminal standard error takes the pty even when another ErrorStream was chosen.
    switch (options.terminalError ? ErrorStream::Collected : options.error) {
        case ErrorStream::Collected:
        // For BrokenPipe the parent has already closed the read end, so this pipe has no reader.
        case ErrorStream::BrokenPipe:
            dup2(error, 2);
            break;
        case ErrorStream::Closed:
            close(2);
            break;
        case ErrorStream::Full: {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, 2);
            break;
        }
    }
    // The parent ignores SIGPIPE, and an ignored disposition survives execve, so it is reset here
    // as a shell would.
    signal(SIGPIPE, SIG_DFL);
    // No PATH search is done: argv[0] must be a path.
    execve(argv[0], argv, envp);
    _exit(127);
}

// False at the end: every holder of the pty's other side is gone.
bool ReadTerminal(int terminal, std::string& transcript) {
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    // An interrupted read is not an end; zero bytes or any other error is.
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
        // The pty's output processing turns each newline into CR LF; dropping '\r' leaves plain
        // newlines.
        if (buffer[i] != '\r') transcript += buffer[i];
    }
    return true;
}

}  // namespace

RunResult RunProgram(const RunOptions& options) {
    // A child that exits without reading its input must not end the test.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Without O_CLOEXEC the program would inherit the write ends of out and err, and the loop
    // below would never see end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    int terminal = -1;      // the pty's master side, standing in for the keyboard
    int terminalSide = -1;  // the program's side of the pty
    const char* terminalName = nullptr;
    if (options.terminalInput || options.terminalError || options.terminalOutput ||
        options.controllingTerminal == ControllingTerminal::Pty) {
        // O_NOCTTY keeps the test itself from taking the pty as its terminal.
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
        terminalName = ptsname(terminal);
        // Held open here too, so that the pty does not hang up before the
        // program has opened it or while it runs.
        terminalSide = open(terminalName, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminalSide < 0) return {};
    }
    if (options.terminalInput) {
        close(in[1]);
        // The typed input now goes to the pty master, and the child reads it from the slave it
        // opened.
        in[1] = fcntl(terminal, F_DUPFD_CLOEXEC, 0);
    }
    if (options.error == ErrorStream::BrokenPipe) {
        close(err[0]);
        err[0] = -1;
    }
    std::vector<char*> argv;
#ifdef FRAME2BMP_EMULATOR
    // A cross build's program, or a test's copy of it, is foreign to this
    // kernel: qemu-user runs it.
    if (!options.argv.empty() && (options.argv[0] == FRAME2BMP_BINARY || options.argv[0].ends_with("/frame2bmp"))) {
        // The emulator becomes argv[0], so execve runs it with the program's path as its first
        // argument.
        argv.push_back(const_cast<char*>(FRAME2BMP_EMULATOR));
    }
#endif
    for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    std::vector<std::string> settings = {"DISPLAY=", "WAYLAND_DISPLAY="};
    settings.insert(settings.end(), options.environment.begin(), options.environment.end());
    // Each setting first erases every entry starting with its "NAME=". For example, "DISPLAY=:1"
    // from options removes the "DISPLAY=" pushed just before it.
    for (const auto& setting : settings) {  // a later setting wins over an earlier one
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(setting);
    }
    std::vector<char*> envp;
    for (auto& setting : environment) envp.push_back(setting.data());
    envp.push_back(nullptr);

    const int inputFile = options.inputFile.empty() ? -1 : open(options.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    // No O_CREAT or O_TRUNC: the file must already exist. If the open fails, the output falls back
    // to the out pipe.
    const int outputFile = options.outputFile.empty() ? -1 : open(options.outputFile.c_str(), O_RDWR | O_CLOEXEC);
    const pid_t child = fork();
    if (child == 0) {
        StartChild(options, argv.data(), envp.data(),
                   inputFile >= 0  ? inputFile
                   : options.input ? in[0]
                                   : -1,
                   outputFile >= 0 ? outputFile : out[1], err[1], terminalName);
    }
    for (const int fd : {inputFile, outputFile}) {
        if (fd >= 0) close(fd);
    }
    // The child's ends are closed here, so end of file arrives once the program and anything it
    // started have closed them.
    close(in[0]);
    close(out[1]);
    close(err[1]);

    std::string pending = options.input.value_or("");
    const bool keepInput = options.terminalInput || options.inputLeftOpen;
    // With nothing to send, the program sees end of file on its first read.
    if (pending.empty() && !keepInput) {
        close(in[1]);
        in[1] = -1;
    }
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool timedOut = false;
    while (out[0] >= 0 || err[0] >= 0) {
        // poll skips entries whose descriptor is -1, so finished streams and idle input cause no
        // wakeups.
        pollfd fds[4] = {{out[0], POLLIN, 0},
                         {err[0], POLLIN, 0},
                         {pending.empty() ? -1 : in[1], POLLOUT, 0},
                         {terminal, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        // After SIGKILL, waitpid below reaps the child promptly.
        if (left.count() <= 0) {
            timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        if (poll(fds, 4, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // End of file shows as POLLIN or POLLHUP, and a read of zero then closes the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t sent = write(in[1], pending.data(), pending.size());
            if (sent > 0) pending.erase(0, static_cast<size_t>(sent));
            // A failed write, such as EPIPE once the program has closed its input, ends the
            // feeding; keepInput holds the pipe open after the last byte.
            if (sent < 0 || (pending.empty() && !keepInput)) {
                close(in[1]);
                in[1] = -1;
            }
        }
        if (fds[3].fd >= 0 && fds[3].revents != 0 && !ReadTerminal(terminal, result.terminal)) {
            close(terminal);
            terminal = -1;
        }
    }
    for (const int fd : {in[1], out[0], err[0]}) {
        if (fd >= 0) close(fd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The test's own slave copy must go, or reading the master would never reach its end.
    if (terminalSide >= 0) close(terminalSide);
    // What the program wrote to the terminal just before it ended: read until
    // the pty reports that no one holds it any more.
    while (terminal >= 0) {
        pollfd fd = {terminal, POLLIN, 0};
        // One second without data also ends the drain.
        if (poll(&fd, 1, 1000) <= 0 || !ReadTerminal(terminal, result.terminal)) {
            close(terminal);
            terminal = -1;
        }
    }
    // A run killed at the deadline reports exited false, exitCode -1 and signal 9.
    result.exited = !timedOut && WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace frame2bmp::testing
