// The program run under strace: its system calls counted, and the run
// killed, failed or held at any one of them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "run_program.h"

namespace frame2bmp::testing {

// `options` with its program run under strace, each rule given with -e;
// `wrapper` (runuser -u USER --) goes in front of strace, so that the
// program is traced as that user. strace's own log goes to `log`.
RunOptions UnderStrace(RunOptions options, const std::vector<std::string>& rules,
                       const std::vector<std::string>& wrapper = {}, const std::string& log = "/dev/null");

// One system call of a run: the n-th time it makes `call`, as strace
// showed it ("openat(AT_FDCWD, \"clip.dat\", O_RDONLY) = 3").
struct CallSite {
    std::string call;
    int n;
    std::string shown;
    std::string Label() const { return call + " #" + std::to_string(n); }
};

// Every system call the run makes, each time it makes it, in order; with
// `rules` (inject=...) given to strace as UnderStrace gives them.
std::vector<CallSite> CallSites(const RunOptions& options, const std::vector<std::string>& wrapper = {},
                                const std::vector<std::string>& rules = {});

// `options` with strace doing `action` (signal=SIGKILL, error=EIO,
// delay_enter=MICROSECONDS) at that one system call.
RunOptions InjectedAt(const RunOptions& options, const CallSite& site, const std::string& action,
                      const std::vector<std::string>& wrapper = {});

// Runs `options`, held for `holdMicroseconds` as it enters the system call
// at `site`, and calls `meanwhile` while it waits there. `program` is the
// path of the program's executable, by which the held process is found; it
// must be one that no other process runs. False in `held` when the program
// was never seen waiting at that call, so that `meanwhile` was not called.
// With `fault` (error=ENOSPC), the call then fails so.
RunResult RunHeldAt(const RunOptions& options, const CallSite& site, const std::string& program,
                    const std::function<void()>& meanwhile, bool& held, const std::vector<std::string>& wrapper = {},
                    int holdMicroseconds = 700000, const std::string& fault = {});

// The process running `program` (its executable's path), or 0.
pid_t RunningProcess(const std::string& program);

// Whether RunHeldAt can tell when the program waits at `call`.
bool CanHoldAt(const std::string& call);

}  // namespace frame2bmp::testing
