#include "platform/temporaries_posix.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace frame2bmp {
namespace {

// A slot's states. A signal handler claims a held slot before it removes
// the name, so that its owner never reuses a slot the handler reads.
enum : int { FREE, FILLING, HELD, CLAIMED };

// All zero until used, so that the slots take no room in the program's
// file and no page of memory until a thread holds a name.
struct HeldName {
    std::atomic<int> state{FREE};
    int folder = 0;
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

// One a thread, for a run of at most 1024 threads, and those of the files
// parked in flush groups, each waiting under its temporary name.
constexpr int SLOTS = 1040 + TEMPORARIES_PARKED;
HeldName slots[SLOTS];
// How far the slots have ever been used: the handler looks no further.
std::atomic<int> slotsUsed{0};

// SIGQUIT (Ctrl-\) too: its default action dumps core, which it still does
// once the names are gone, since the handler raises it again by default.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Threads between holding a name and making it (or removing it and
// releasing it), with the ending signals blocked; and whether a handler has
// begun to remove the names held, after which no thread begins another such
// step.
std::atomic<int> naming{0};
std::atomic<bool> dying{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Handlers between beginning and having removed the names they claimed.
// Signals can come to several threads at once (one each, or different
// ones), each handled on its own thread: the first to end must not end the
// process while another still removes a name, slow on a file system in
// user space, which its death would interrupt.
std::atomic<int> removing{0};

void RemoveAndDie(int signal) {
    // A signal meant for the process comes to one thread; the others go on.
    // One of them may be making a name it holds but has not made yet: the
    // names are removed once every such step has ended.
    removing.fetch_add(1);
    dying.store(true);
    const timespec moment{0, 1000000};
    while (naming.load() != 0) nanosleep(&moment, nullptr);
    const int used = slotsUsed.load(std::memory_order_acquire);
    for (int i = 0; i < used; ++i) {
        int held = HELD;
        if (slots[i].state.compare_exchange_strong(held, CLAIMED, std::memory_order_acq_rel)) {
            unlinkat(slots[i].folder, slots[i].name, 0);
        }
    }
    removing.fetch_sub(1);
    while (removing.load() != 0) nanosleep(&moment, nullptr);
    // The default action, and the signal raised again: it is blocked while
    // this handler runs, and ends the process as soon as it returns.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
}

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : ENDING_SIGNALS) sigaddset(&set, signal);
    return set;
}

// The program changes no signal's action but these, so one found ignored
// was ignored when it started, and stays so.
void RemoveTemporariesOnSignals() {
    struct sigaction handler {};
    handler.sa_handler = RemoveAndDie;
    // Every ending signal waits while one is being handled on this thread.
    handler.sa_mask = EndingSignals();
    for (const int signal : ENDING_SIGNALS) {
        struct sigaction old {};
        if (sigaction(signal, &handler, &old) == 0 && old.sa_handler == SIG_IGN) {
            sigaction(signal, &old, nullptr);
        }
    }
}

pthread_once_t handlersSet = PTHREAD_ONCE_INIT;

}  // namespace

int HoldTemporary(int folder, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length >= sizeof slots[0].name) return -1;
    pthread_once(&handlersSet, RemoveTemporariesOnSignals);
    for (int i = 0; i < SLOTS; ++i) {
        int free = FREE;
        if (!slots[i].state.compare_exchange_strong(free, FILLING, std::memory_order_acquire)) continue;
        slots[i].folder = folder;
        std::memcpy(slots[i].name, name, length + 1);
        int used = slotsUsed.load(std::memory_order_relaxed);
        while (used <= i && !slotsUsed.compare_exchange_weak(used, i + 1, std::memory_order_release)) {
        }
        slots[i].state.store(HELD, std::memory_order_release);
        return i;
    }
    return -1;
}

void ReleaseTemporary(int slot) {
    if (slot < 0) return;
    // A slot a handler has claimed stays claimed: the process is ending.
    int held = HELD;
    slots[slot].state.compare_exchange_strong(held, FREE, std::memory_order_release);
}

SignalsBlocked::SignalsBlocked() {
    // With several threads, a signal the process gets goes to any thread
    // that does not block it: only the handler, on whichever thread, waits
    // for this step to end.
    pthread_once(&handlersSet, RemoveTemporariesOnSignals);
    const sigset_t ending = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, &old_);
    naming.fetch_add(1);
    if (dying.load()) {
        // Another thread is removing the names held and ending the process:
        // this one makes no more.
        naming.fetch_sub(1);
        for (;;) pause();
    }
}

SignalsBlocked::~SignalsBlocked() {
    naming.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace frame2bmp
