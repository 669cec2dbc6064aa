#include "system_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace frame2bmp::testing {
namespace {

namespace fs = std::filesystem;

// The numbers by which /proc/PID/syscall names the calls a run may be held at.
const std::map<std::string, long> CALL_NUMBERS = {
    {"openat", SYS_openat},         {"read", SYS_read},           {"writev", SYS_writev},
    {"close", SYS_close},           {"linkat", SYS_linkat},       {"unlinkat", SYS_unlinkat},
    {"renameat2", SYS_renameat2},   {"statx", SYS_statx},         {"fchown", SYS_fchown},
    {"fchmod", SYS_fchmod},         {"fsync", SYS_fsync},         {"faccessat", SYS_faccessat},
    {"fsetxattr", SYS_fsetxattr},   {"fgetxattr", SYS_fgetxattr}, {"flistxattr", SYS_flistxattr},
    {"ftruncate", SYS_ftruncate},   {"fstat", SYS_fstat},         {"fdatasync", SYS_fdatasync},
    {"syncfs", SYS_syncfs},
#ifdef SYS_newfstatat
    {"newfstatat", SYS_newfstatat},
#endif
#ifdef SYS_renameat
    {"renameat", SYS_renameat},
#endif
#ifdef SYS_faccessat2
    {"faccessat2", SYS_faccessat2},
#endif
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process running `program`, or 0.
pid_t FindProcess(const std::string& program) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(entry.path() / "exe", error) == program) return std::stoi(name);
    }
    return 0;
}

// Whether the process is stopped by its tracer as it enters `number`.
bool StoppedEntering(pid_t pid, long number) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    const std::string stat = ReadText(proc / "stat");
    const auto state = stat.rfind(')');  // "pid (name) S ...": the name may hold anything
    if (state == std::string::npos || stat.size() < state + 3 || stat[state + 2] != 't') return false;
    std::istringstream syscall(ReadText(proc / "syscall"));
    long current = -1;
    return syscall >> current && current == number;
}

}  // namespace

RunOptions UnderStrace(RunOptions options, const std::vector<std::string>& rules,
                       const std::vector<std::string>& wrapper, const std::string& log) {
    std::vector<std::string> argv = wrapper;
    // So that a run makes the same calls each time, and the n-th call of a
    // listing run is the n-th call of the run that acts at it: the
    // sanitizers' runtimes read /proc/self/maps in chunks and trim aligned
    // mappings, and how many calls that takes depends on where memory lands
    // (hence no address randomisation) and on how long the listing is.
    // ThreadSanitizer adds to it a file named with the process id, made in
    // TMPDIR, whose digits vary; with no such folder it maps none.
    argv.insert(argv.end(), {"/usr/bin/setarch", "-R", "/usr/bin/strace", "-f", "-qq", "-o", log});
    for (const auto& rule : rules) argv.insert(argv.end(), {"-e", rule});
    argv.insert(argv.end(), options.argv.begin(), options.argv.end());
    options.argv = std::move(argv);
    // LeakSanitizer cannot run under ptrace.
    options.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    options.environment.push_back("TMPDIR=/nonexistent/frame2bmp");
    return options;
}

std::vector<CallSite> CallSites(const RunOptions& options, const std::vector<std::string>& wrapper,
                                const std::vector<std::string>& rules) {
    char log[] = "/tmp/frame2bmp-calls-XXXXXX";
    const int fd = mkstemp(log);
    close(fd);
    // Written by a traced run as another user too.
    fs::permissions(log, fs::perms(0666));
    RunProgram(UnderStrace(options, rules, wrapper, log));
    std::istringstream lines(ReadText(log));
    unlink(log);
    std::vector<CallSite> sites;
    std::map<std::string, int> made;
    for (std::string line; std::getline(lines, line);) {
        // "1234  name(arguments) = result"
        const auto start = line.find_first_not_of("0123456789 ");
        const auto paren = line.find('(', start);
        if (start == std::string::npos || paren == std::string::npos) continue;
        const std::string call = line.substr(start, paren - start);
        sites.push_back({call, ++made[call], line.substr(start)});
    }
    return sites;
}

RunOptions InjectedAt(const RunOptions& options, const CallSite& site, const std::string& action,
                      const std::vector<std::string>& wrapper) {
    return UnderStrace(options,
                       {"trace=" + site.call, "inject=" + site.call + ":" + action + ":when=" + std::to_string(site.n)},
                       wrapper);
}

pid_t RunningProcess(const std::string& program) {
    return FindProcess(program);
}

bool CanHoldAt(const std::string& call) {
    return CALL_NUMBERS.contains(call);
}

RunResult RunHeldAt(const RunOptions& options, const CallSite& site, const std::string& program,
                    const std::function<void()>& meanwhile, bool& held, const std::vector<std::string>& wrapper,
                    int holdMicroseconds, const std::string& fault) {
    held = false;
    // A call that strace makes fail is no call once entered: the kernel
    // shows the number strace put in its place, -1, all the while it is held.
    const long number = fault.empty() ? CALL_NUMBERS.at(site.call) : -1;
    const std::string hold = "delay_enter=" + std::to_string(holdMicroseconds);
    const RunOptions delayed = InjectedAt(options, site, fault.empty() ? hold : fault + ":" + hold, wrapper);
    std::atomic<bool> done = false;
    RunResult result;
    std::thread run([&] {
        result = RunProgram(delayed);
        done = true;
    });
    // Other calls stop the program only for an instant; the held one for
    // the whole delay. It counts as held once seen there for 50 ms.
    constexpr auto POLL = std::chrono::milliseconds(5);
    pid_t pid = 0;
    int seen = 0;
    while (!done && !held) {
        if (pid == 0) pid = FindProcess(program);
        seen = pid != 0 && StoppedEntering(pid, number) ? seen + 1 : 0;
        if (seen * POLL >= std::chrono::milliseconds(50)) {
            meanwhile();
            held = true;
        }
        std::this_thread::sleep_for(POLL);
    }
    run.join();
    return result;
}

}  // namespace frame2bmp::testing
