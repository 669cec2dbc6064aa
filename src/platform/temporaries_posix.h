// The named temporaries a run holds, so that a signal that ends the run
// removes them before the process dies of it, as git's tempfile does.
//
// A new file is written without a name where the file system allows (the
// kernel removes it with the process); otherwise, and for the moment before a
// replacement's rename, it has a hidden name beside the output. Each such
// name is held here from just before it exists until just after it is gone.
// Only SIGKILL and power loss can still leave one behind.
#pragma once

#include <csignal>

namespace frame2bmp {

// How many temporary names files parked in flush groups may hold at once,
// over all threads, beside the one each thread holds while it writes.
inline constexpr int TEMPORARIES_PARKED = 4096;

// Ends a run's hold on the named temporary in `slot` (HoldTemporary).
void ReleaseTemporary(int slot);

// Holds `name` in the folder `folder` (a descriptor that stays open while
// it is held) for removal by a signal; the slot to release it by, or -1
// when every slot is taken (the name then goes unheld).
//
// The signals that end a run are SIGINT, SIGTERM, SIGHUP and SIGQUIT,
// those of them not ignored (nohup's SIGHUP stays ignored). On any of them
// the names held are removed, through the folder each was made in, with
// async-signal-safe calls only, and the process dies of the same signal, so
// that whoever waits for it sees how it ended, and SIGQUIT still dumps core
// where that is enabled. The handlers are set when the first name is held,
// or signals are first blocked (SignalsBlocked): a run that makes no
// temporary name and writes nothing in place pays nothing for them.
// Call it with the signals blocked (SignalsBlocked), before the name is
// made, so that a signal never finds a name held that is someone else's:
// release it at once if the name could not be made.
int HoldTemporary(int folder, const char* name);

// Blocks the signals that end a run on this thread for the object's life:
// a name is held and made as one step, and a file written in place is cut
// and written as one. A signal handled on another thread meanwhile waits
// for the step to end before it removes the names held and ends the run.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;  // the thread's mask before
};

}  // namespace frame2bmp
