#include "frontend/driver.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "frontend/paths.h"
#include "frontend/plan.h"
#include "platform/files_posix.h"
#include "platform/flush_group.h"
#include "platform/memory.h"
#include "platform/notices_posix.h"
#include "platform/temporaries_posix.h"
#include "platform/threads_posix.h"

namespace frame2bmp {
namespace {

// Each thread's stack: a conversion needs its frame (76 KB) and a few paths.
// Under the sanitizers, whose frames are larger, the system's default.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t WORKER_STACK = 0;
#else
constexpr std::size_t WORKER_STACK = 512 * 1024;
#endif

// The stack one conversion uses below the driver, paths and folders
// included: mapped at once, not page by page as it is first touched, which
// in a short process costs more than the conversion itself.
constexpr std::size_t STACK_A_CONVERSION = 32 * 1024;

// Descriptors a thread may hold at once: the two folders it keeps for later
// files, a folder of its own, the frame or the new file, and one to spare;
// and with a flush group, its folder and at least one parked file (each
// parked file stays open: it holds the run's lock on its temporary name).
constexpr rlim_t DESCRIPTORS_A_THREAD = 5;
constexpr rlim_t DESCRIPTORS_A_GROUP = 2;

// Whether the descriptors allow each of `threads` a flush group beside what
// it needs to convert. Short of them, every bitmap that must be flushed is
// flushed alone: slower, never a file that fails for it.
bool DescriptorsForGroups(unsigned threads) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    return limit.rlim_cur >= 3 + threads * (DESCRIPTORS_A_THREAD + DESCRIPTORS_A_GROUP);
}

// How many files each of `threads` may park in its group: GROUP_FILES, or
// fewer where the descriptors left beside what the threads need to convert
// hold fewer open (DescriptorsForGroups first), and within the slots of the
// temporaries a signal removes.
std::size_t GroupFiles(unsigned threads) {
    std::size_t each = static_cast<std::size_t>(TEMPORARIES_PARKED) / threads;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t perThread = limit.rlim_cur > 3 ? (limit.rlim_cur - 3) / threads : 0;
        const rlim_t needed = DESCRIPTORS_A_THREAD + 1;
        each = std::min<std::size_t>(each, perThread > needed ? perThread - needed : 1);
    }
    return std::clamp<std::size_t>(each, 1, GROUP_FILES);
}

// As many threads as descriptors allow beside the three standard ones, so
// that any -j works where -j 1 does.
unsigned ThreadsWithin(unsigned jobs, bool grouped) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return jobs;
    const rlim_t each = DESCRIPTORS_A_THREAD + (grouped ? DESCRIPTORS_A_GROUP : 0);
    const rlim_t room = limit.rlim_cur > 3 ? (limit.rlim_cur - 3) / each : 0;
    return static_cast<unsigned>(std::clamp<rlim_t>(room, 1, jobs));
}

// The frame of the thread that runs the driver, for the files converted at
// their turn (all of them, on one thread); the workers' frames are lent
// from the driver's memory.
std::uint8_t ownFrame[FRAME_READ_SIZE];

enum class State : std::uint8_t {
    Free,      // not taken yet
    Running,   // a thread converts it
    Asking,    // its thread waits for the answer to the question
    Answered,  // the answer is there
    Done,      // its report is there
    Left,      // left for its turn: it waits for earlier files
};

struct FileSlot {
    State state = State::Free;
    Answer answer = Answer::NotAsked;
    FileNames names;  // worked out by the thread that took the file
    ConvertReport report;
};

class Driver {
public:
    Driver(std::span<char* const> paths, const DriverSettings& settings) : paths_(paths), settings_(settings) {}
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool Plan() {
        // One file meets no other.
        if (paths_.size() < 2) return true;
        const bool named = !settings_.streams.bitmapsToOutput;
        if (!plan_.Make(paths_, settings_.options.outputFolder, named, IdentityOfFolder)) return false;
        if (!plan_.AnyMet()) return true;
        // Room for what stood at the names that later files may meet, and
        // for the nearest earlier file that wrote its bitmap, which starts
        // as the nearest whose output may meet.
        if (!seen_.Make(paths_.size()) || !nearest_.MakeUnwritten(paths_.size())) return false;
        std::copy(plan_.Earlier().begin(), plan_.Earlier().end(), nearest_.Data());
        return true;
    }

    Tally Run(unsigned jobs);

    // Whether the bitmaps to be flushed are flushed in groups: in a run of
    // several files that asks nothing (a question comes after the lines of
    // the files before it, and a person is slower than a flush).
    bool Grouped() const { return paths_.size() > 1 && !settings_.streams.bitmapsToOutput && !Interactive(); }

private:
    bool Interactive() const {
        return settings_.options.policy.replace == ReplacePolicy::Ask &&
               (settings_.presenter.boxes || settings_.presenter.terminal);
    }
    std::optional<FlushGroup> MakeGroup(unsigned threads) const {
        if (!Grouped() || !DescriptorsForGroups(threads)) return std::nullopt;
        return std::optional<FlushGroup>(std::in_place, GroupFiles(threads), settings_.options.policy.sync);
    }
    // The frame as notices name it.
    std::string_view FrameOf(std::size_t file) const {
        const std::string_view path = paths_[file];
        return path == "-" ? std::string_view(STANDARD_INPUT) : path;
    }

    bool FromStandardInput(std::size_t file) const { return std::string_view(paths_[file]) == "-"; }
    bool ToStandardOutput(std::size_t file) const {
        return settings_.streams.bitmapsToOutput || FromStandardInput(file);
    }

    // A file's names, worked out once, as its turn comes or as a thread
    // takes it; everything after uses them.
    FileNames NamesOf(std::size_t file) const { return NameFile(paths_[file], settings_.options.outputFolder); }

    // The bitmap's path as notices name it, in `buffer` or elsewhere.
    std::string_view OutputOf(std::size_t file, const FileNames& names, PathBuffer& buffer) const {
        return ToStandardOutput(file) ? STANDARD_OUTPUT : OutputText(names, buffer);
    }

    // One file, on whichever thread, asking through `ask`.
    ConvertReport Convert(std::size_t file, const FileNames& names, AskToReplace ask,
                          std::string_view writtenEarlier = {}, std::uint8_t* frame = nullptr,
                          FlushGroup* group = nullptr) const {
        // This thread's own frame, where the caller lends none: a file at
        // its turn converts here, one at a time.
        const FrameMemory memory = frame != nullptr ? FrameMemory(frame, FRAME_READ_SIZE) : FrameMemory(ownFrame);
        ConvertOptions options;
        options.ask = ask;
        options.writtenEarlier = writtenEarlier;
        options.group = group;
        options.tag = file;
        if (!ToStandardOutput(file)) {
            // A run expects its names free until it meets one taken: a run
            // over frames whose bitmaps stand (a run again, unattended) then
            // looks before it converts, rather than convert for nothing.
            options.expectFree = !nameTaken_.load(std::memory_order_relaxed);
            PathBuffer output;
            return Noted(ConvertPath(names, memory, settings_.options, options, output).report);
        }
        const StandardStreams& streams = settings_.streams;
        const Source source = FromStandardInput(file) ? Source::Stream(streams.input) : Source::File(paths_[file]);
        const Destination destination = Destination::Sink(streams.writeOutput, streams.output);
        return ConvertFrame(source, destination, memory, settings_.options.policy, options);
    }

    // A report as it comes back, from a conversion or from a group that
    // named its bitmap: a name found taken makes the later files look first.
    const ConvertReport& Noted(const ConvertReport& report) const {
        if (report.nameTaken) nameTaken_.store(true, std::memory_order_relaxed);
        return report;
    }
    // The report of a parked file, once its group named its bitmap (or not).
    ConvertReport NamedByGroup(const ConvertReport& parked, const FlushGroup::Named& named) const {
        return Noted(FinishParked(parked, named.result, settings_.options.policy));
    }

    // A file at its turn, on this thread, which asks the user itself. A file
    // whose bitmap would replace one that an earlier file of this run wrote,
    // whatever the spelling, fails instead, naming that file, once it has
    // been read (a bitmap given as a frame is skipped as ever).
    ConvertReport AtItsTurn(std::size_t file, const FileNames& names, FlushGroup* group = nullptr) {
        const std::uint32_t holder = HolderBefore(file, names);
        auto ask = [this, file, &names] { return AskNow(file, names); };
        return Convert(file, names, ask, holder != NO_FILE_BEFORE ? FrameOf(holder) : std::string_view(), nullptr,
                       group);
    }

    // Kept out of line, as everything below that names paths: their
    // buffers would otherwise be on the stack of every run, whose pages a
    // short process pays for one fault each. An answer given for the later
    // files (Yes to all, No to all, Stop) answers every later question
    // without asking; only this thread asks, in argument order, so the
    // answer is kept here without a lock, whatever the threads.
    [[gnu::noinline]] Answer AskNow(std::size_t file, const FileNames& names) {
        if (answerForLater_ != Answer::NotAsked) return answerForLater_;
        PathBuffer buffer;
        const Reply reply = Ask(settings_.presenter, FrameOf(file), OutputOf(file, names, buffer),
                                file + 1 < paths_.size());
        if (reply.reach != Reach::ThisFile) answerForLater_ = reply.answer;
        stopped_ = reply.reach == Reach::RunEnds;
        return reply.answer;
    }

    // The file whose bitmap stands at this file's output name, written in
    // this run, if any: found by what stands there now, among the earlier
    // files whose output the plan found this one's may be. Kept, for the
    // files after this one, is the nearest of them that wrote a bitmap.
    [[gnu::noinline]] std::uint32_t HolderBefore(std::size_t file, const FileNames& names) {
        if (seen_.Empty() || nearest_[file] == NO_FILE_BEFORE) return NO_FILE_BEFORE;
        const FileSeen now = SeeOutput(names);
        std::uint32_t nearest = NO_FILE_BEFORE;
        std::uint32_t holder = NO_FILE_BEFORE;
        for (std::uint32_t earlier = nearest_[file]; earlier != NO_FILE_BEFORE; earlier = nearest_[earlier]) {
            if (!seen_[earlier].identity.Known()) continue;  // it wrote no bitmap
            if (nearest == NO_FILE_BEFORE) nearest = earlier;
            if (!now.identity.Known()) break;
            if (SameFile(seen_[earlier], now)) {
                holder = earlier;
                break;
            }
        }
        nearest_[file] = nearest;
        return holder;
    }

    // What stands at the file's output name.
    [[gnu::noinline]] static FileSeen SeeOutput(const FileNames& names) {
        if (names.naming != Naming::Named) return {};
        PathBuffer buffer;
        const Folder folder(names.output.Write(buffer));
        return folder.IsOpen() ? SeeAt(folder, folder.Name()) : FileSeen{};
    }

    // Shows the file's report and counts it. A bitmap written that a later
    // file may meet is looked at now, while this run's bitmap stands at its
    // name: a later file finds it again by what it is, not by its spelling.
    void Show(std::size_t file, const FileNames& names, const ConvertReport& report) {
        if (Says(settings_.presenter, report)) PresentFile(file, names, report);
        tally_.Count(report);
        if (!seen_.Empty() && report.outcome == ConvertOutcome::Converted && plan_.MetLater(file)) {
            seen_[file] = SeeOutput(names);
        }
    }

    // A file at its turn on this thread, and shown.
    void ConvertAndShow(std::size_t file) {
        const FileNames names = NamesOf(file);
        Show(file, names, AtItsTurn(file, names));
    }

    [[gnu::noinline]] void PresentFile(std::size_t file, const FileNames& names, const ConvertReport& report) const {
        PathBuffer buffer;
        Present(settings_.presenter, FrameOf(file), OutputOf(file, names, buffer), report, file + 1 < paths_.size());
    }

    // The threads' side: files from the shared counter until none is left.
    void Work();
    // A file claimed by a thread, and the frame memory it converts it in.
    struct Claim {
        std::size_t file;
        std::uint8_t* frame;
    };
    // The next file for this thread, if any: a file that waits for earlier
    // ones is left for its turn and the next one taken. False when none is
    // left or the window is full. With the lock held.
    bool ClaimNext(Claim& claim);
    void ConvertClaimed(Claim claim, bool mayAsk, FlushGroup* group);
    // The window of slots and the frames for `jobs` threads; false, with
    // none, where the memory cannot be had.
    bool MakeWindow(unsigned jobs);
    bool TakeAtItsTurn(std::size_t file);
    void AwaitTurn(std::size_t file, FlushGroup* flushes, Lock& lock);
    // The reports of the group's files that were flushed and named, into
    // their slots, each file done. With the lock held.
    void Publish(FlushGroup& group);
    // Flushes the group with the lock given up meanwhile, and publishes.
    void FlushAndPublish(FlushGroup& group, Lock& lock);
    bool HasRoom() const { return next_ < shown_ + window_; }
    Answer AskFromWorker(std::size_t file);

    std::span<char* const> paths_;
    const DriverSettings& settings_;
    RunPlan plan_;
    Tally tally_;
    Answer answerForLater_ = Answer::NotAsked;  // none given yet
    // Stop was answered: the loop of one thread converts no later file
    // (with --gui the run has one thread; with more, files taken ahead
    // may already be converted, and their questions are answered No).
    bool stopped_ = false;
    // Only where an output may meet another: for each file whose bitmap a
    // later file may meet, what stood at its name once written (unknown
    // until then); for each file, the nearest earlier one that wrote a
    // bitmap its output may be, once that one had its turn.
    OwnedArray<FileSeen> seen_;
    OwnedArray<std::uint32_t> nearest_;

    // With threads: a window of slots, a few a thread, so that memory stays
    // bounded whatever the number of files.
    OwnedArray<FileSlot> slots_;
    std::size_t window_ = 0;
    // Frame memory for the threads, one frame for each that may convert at
    // once; a thread takes one with its file and gives it back with the
    // report. The last given back is the first taken again, so that the
    // frames of a run with more threads than processors are as many as the
    // conversions that ran at once, each mapped once, not one for each
    // thread started.
    OwnedArray<std::uint8_t> frames_;
    OwnedArray<std::uint8_t*> freeFrames_;
    std::size_t freeCount_ = 0;
    bool interactive_ = false;  // a question may be asked: workers wait for it
    Mutex mutex_;
    Condition room_;                  // a worker may take the next file
    Condition finished_;              // the awaited file is done, or asks
    Condition answered_;              // a question has been answered
    std::size_t next_ = 0;            // the next file to be taken
    std::size_t shown_ = 0;           // the files shown so far
    std::size_t awaited_ = SIZE_MAX;  // the file the showing thread waits for
    // An output's name was found taken, on any thread.
    mutable std::atomic<bool> nameTaken_{false};
    unsigned waitingForRoom_ = 0;  // workers a window ahead, waiting
    unsigned threads_ = 1;         // threads converting, for the groups' size
};

bool Driver::ClaimNext(Claim& claim) {
    for (;;) {
        if (next_ >= paths_.size() || !HasRoom()) return false;
        const std::size_t file = next_++;
        // The last file taken: every waiting worker may end.
        if (next_ == paths_.size()) room_.WakeAll();
        FileSlot& slot = slots_[file % window_];
        if (!plan_.Waits(file)) {
            slot.state = State::Running;
            claim = {file, freeFrames_[--freeCount_]};
            return true;
        }
        slot.state = State::Left;
        if (file == awaited_) finished_.WakeOne();
    }
}

void Driver::ConvertClaimed(Claim claim, bool mayAsk, FlushGroup* group) {
    FileSlot& slot = slots_[claim.file % window_];
    auto fromWorker = [this, file = claim.file] { return AskFromWorker(file); };
    const AskToReplace ask = mayAsk ? AskToReplace(fromWorker) : AskToReplace();
    // Only this thread uses the slot until it is Asking or Done, which the
    // lock publishes with the names.
    slot.names = NamesOf(claim.file);
    ConvertReport report = Convert(claim.file, slot.names, ask, {}, claim.frame, group);
    if (group != nullptr && group->Due()) group->Flush();
    const Lock lock(mutex_);
    freeFrames_[freeCount_++] = claim.frame;
    slot.report = report;
    // A parked bitmap's file is done when its group has named it.
    if (report.outcome != ConvertOutcome::Parked) {
        slot.state = State::Done;
        // Only the file the showing thread waits for wakes it.
        if (claim.file == awaited_) finished_.WakeOne();
    }
    if (group != nullptr) Publish(*group);
}

void Driver::Publish(FlushGroup& group) {
    for (const FlushGroup::Named& named : group.Finished()) {
        FileSlot& slot = slots_[named.tag % window_];
        slot.report = NamedByGroup(slot.report, named);
        slot.state = State::Done;
        if (named.tag == awaited_) finished_.WakeOne();
    }
    group.ClearFinished();
}

void Driver::FlushAndPublish(FlushGroup& group, Lock& lock) {
    lock.Unlock();
    group.Flush();
    lock.Relock();
    Publish(group);
}

// On a worker, the question waits for the file's turn, when the showing
// thread asks it; the frame stays in the worker's hands meanwhile, so that
// it is read once.
Answer Driver::AskFromWorker(std::size_t file) {
    FileSlot& slot = slots_[file % window_];
    Lock lock(mutex_);
    slot.state = State::Asking;
    if (file == awaited_) finished_.WakeOne();
    answered_.Wait(lock, [&] { return slot.state == State::Answered; });
    slot.state = State::Running;
    return slot.answer;
}

void Driver::Work() {
    MapStackAhead(STACK_A_CONVERSION);
    std::optional<FlushGroup> group = MakeGroup(threads_);
    FlushGroup* const flushes = group ? &*group : nullptr;
    Lock lock(mutex_);
    for (;;) {
        // Nothing waits with bitmaps of its own unnamed: the file the
        // showing thread waits for may be one of them.
        if (flushes != nullptr && !flushes->Empty() && (next_ >= paths_.size() || !HasRoom())) {
            FlushAndPublish(*flushes, lock);
            continue;
        }
        if (next_ < paths_.size() && !HasRoom()) {
            ++waitingForRoom_;
            room_.Wait(lock, [&] { return next_ >= paths_.size() || HasRoom(); });
            --waitingForRoom_;
        }
        Claim claim;
        // None left, or none it may take now: the loop's top flushes the
        // group before anything waits or ends.
        if (!ClaimNext(claim)) {
            if (next_ >= paths_.size() && (flushes == nullptr || flushes->Empty())) return;
            continue;
        }
        lock.Unlock();
        ConvertClaimed(claim, interactive_, flushes);
        lock.Relock();
    }
}

bool Driver::MakeWindow(unsigned jobs) {
    // Room for a group's files a thread beside those it is ahead by; no more
    // than the files.
    window_ = std::min((8 + (Grouped() ? GROUP_FILES : 0)) * static_cast<std::size_t>(jobs), paths_.size());
    // At most `jobs` threads convert at once: the workers, and this one when
    // it does not ask. One thread converts in this thread's own frame;
    // workers in frames of the driver's, pages never written never mapped.
    const bool ownOnly = jobs == 1;
    if (!slots_.Make(window_) || (!ownOnly && !frames_.MakeUnwritten(jobs * FRAME_READ_SIZE)) ||
        !freeFrames_.MakeUnwritten(jobs)) {
        window_ = 0;
        return false;
    }
    // Taken from the first, so that the fewest pages are used.
    for (unsigned i = 0; i < jobs; ++i) {
        freeFrames_[i] = ownOnly ? ownFrame : frames_.Data() + (jobs - 1 - i) * FRAME_READ_SIZE;
    }
    freeCount_ = jobs;
    return true;
}

// The file at its turn, nobody having taken it: this thread converts it now,
// as a file left for its turn is. With the lock held.
bool Driver::TakeAtItsTurn(std::size_t file) {
    if (slots_[file % window_].state != State::Free || next_ != file) return false;
    ++next_;
    if (next_ == paths_.size()) room_.WakeAll();
    slots_[file % window_].state = State::Left;
    return true;
}

// Waits, with the lock held, until the file at its turn is done or left for
// it, answering its question and converting other files meanwhile.
void Driver::AwaitTurn(std::size_t file, FlushGroup* flushes, Lock& lock) {
    FileSlot& slot = slots_[file % window_];
    for (;;) {
        if (slot.state == State::Done || slot.state == State::Left) return;
        if (slot.state == State::Asking) {
            lock.Unlock();
            const Answer answer = AskNow(file, slot.names);
            lock.Relock();
            slot.answer = answer;
            slot.state = State::Answered;
            answered_.WakeAll();
            continue;
        }
        // Where questions may come, a file nobody took is converted here
        // at its turn, asking itself; otherwise, while the file whose turn
        // it is is not done, this thread converts the next one itself, so
        // that it is one of the run's threads, not one more (a file ahead
        // of its turn could not ask on the thread that asks).
        if (interactive_ && TakeAtItsTurn(file)) return;
        Claim next;
        if (!interactive_ && ClaimNext(next)) {
            lock.Unlock();
            ConvertClaimed(next, false, flushes);
            lock.Relock();
            continue;
        }
        // This thread's own unnamed bitmaps may be the ones it waits for.
        if (flushes != nullptr && !flushes->Empty()) {
            FlushAndPublish(*flushes, lock);
            continue;
        }
        awaited_ = file;
        finished_.Wait(lock, [&] {
            return slot.state == State::Done || slot.state == State::Left || slot.state == State::Asking;
        });
        awaited_ = SIZE_MAX;
    }
}

// One loop for any number of threads: one thread is the run with no worker.
// The files are shown in order, each at its turn, by this thread, which
// asks the questions and, where none may come, converts beside the workers.
Tally Driver::Run(unsigned jobs) {
    if (!MakeWindow(jobs) && (jobs == 1 || !MakeWindow(jobs = 1))) {
        WriteProgramLine({"not enough memory for the list of files: ", std::strerror(ENOMEM), "\n"});
        return {};
    }
    threads_ = jobs;
    // Asked or not, is settled once: a question waits for its file's turn.
    interactive_ = Interactive();
    // This thread's group outlives the workers, which are joined first.
    std::optional<FlushGroup> group = MakeGroup(jobs);
    FlushGroup* const flushes = group ? &*group : nullptr;
    // Without questions this thread converts too, so one fewer is started;
    // with them it only shows, asks and waits. Fewer threads than asked
    // for, if the system has no more to give (none: this thread converts
    // every file); joined before the run ends.
    Workers workers;
    const auto work = [](void* self) -> void* {
        static_cast<Driver*>(self)->Work();
        return nullptr;
    };
    if (jobs > 1) workers.Start(interactive_ ? jobs : jobs - 1, WORKER_STACK, work, this);

    std::size_t file = 0;
    for (; file < paths_.size() && !stopped_; ++file) {
        FileSlot& slot = slots_[file % window_];
        Lock lock(mutex_);
        AwaitTurn(file, flushes, lock);
        const bool left = slot.state == State::Left;
        lock.Unlock();
        // Read without the lock: a slot's names and report are written (by
        // its worker, or the report by a group's publishing) before the slot
        // is Done, under the lock, and nothing writes them again until this
        // thread frees the slot below, under the lock: no file is taken into
        // a slot before then.
        if (left) {
            ConvertAndShow(file);
        } else {
            Show(file, slot.names, slot.report);
        }
        lock.Relock();
        slot.state = State::Free;
        ++shown_;
        // Stop was answered: no later file is taken (one thread asks only
        // where the run has no other: with --gui, or no worker).
        if (stopped_) next_ = paths_.size();
        // A worker waiting for room is woken once a quarter of the window is
        // free, not for each slot that comes free: a wake-up a file would
        // cost a switch of threads a file whenever the window is full, as it
        // is with more threads than processors.
        if (waitingForRoom_ > 0 && shown_ + window_ - next_ >= window_ / 4) room_.WakeOne();
    }
    tally_.stopped = paths_.size() - file;
    return tally_;
}

}  // namespace

unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

Tally ConvertFiles(std::span<char* const> paths, const DriverSettings& settings) {
    MapStackAhead(STACK_A_CONVERSION);
    Driver driver(paths, settings);
    if (!driver.Plan()) {
        WriteProgramLine({"not enough memory for the list of files: ", std::strerror(ENOMEM), "\n"});
        return {};
    }
    unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(settings.jobs, paths.size()));
    if (jobs > 1) jobs = ThreadsWithin(jobs, driver.Grouped());
    const Tally tally = driver.Run(jobs);
    if (settings.presenter.verbose && paths.size() > 1) PresentSummary(tally);
    PresentUnboxed(settings.presenter, tally);
    return tally;
}

}  // namespace frame2bmp
