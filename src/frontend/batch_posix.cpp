#include "frontend/batch.h"

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "frontend/paths.h"
#include "platform/notices_posix.h"

namespace frame2bmp {
namespace {

// A path spelt the way that matters here: without "./" steps and repeated
// '/', so that "./a.dat" and "a.dat" meet. Other spellings of one file (a
// link, "dir/../a.dat") are not told apart.
std::string Plain(std::string_view path) {
    std::string plain;
    plain.reserve(path.size());
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        if (step != "." || slash == std::string_view::npos) {
            plain.append(step);
            if (slash != std::string_view::npos) plain.push_back('/');
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
        while (path.starts_with('/')) path.remove_prefix(1);
    }
    return plain;
}

// Which files must wait for every earlier one: those whose input or output
// is an earlier file's input or output.
std::vector<bool> FilesThatWait(std::span<char* const> paths, std::string_view outputFolder) {
    std::vector<bool> waits(paths.size(), false);
    std::unordered_set<std::string> named;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        PathBuffer input;
        PathBuffer output;
        // A path that cannot be named fails on its own, touching nothing.
        if (NamePaths(paths[i], outputFolder, input, output) != Naming::Named) continue;
        std::string inputName = Plain(input.data());
        std::string outputName = Plain(output.data());
        waits[i] = named.contains(inputName) || named.contains(outputName);
        named.insert(std::move(inputName));
        named.insert(std::move(outputName));
    }
    return waits;
}

// What a worker leaves for the file's turn.
struct Slot {
    bool done = false;
    ConvertOutcome outcome = ConvertOutcome::Deferred;
    CollectedNotices notices;
};

class Batch {
  public:
    Batch(std::span<char* const> paths, const PathOptions& options, unsigned jobs)
        : paths_(paths),
          options_(options),
          waits_(FilesThatWait(paths, options.outputFolder)),
          window_(8 * static_cast<std::size_t>(jobs)),
          slots_(std::make_unique<Slot[]>(window_)) {
        workerOptions_ = options;
        workerOptions_.convert.mayAsk = false;
    }

    // A worker thread: files from the shared counter until none is left.
    void Work() {
        for (;;) {
            std::size_t file;
            {
                std::unique_lock lock(mutex_);
                ++waiting_;
                room_.wait(lock, [&] { return next_ >= paths_.size() || HasRoom(); });
                --waiting_;
                if (next_ >= paths_.size()) return;
                file = next_++;
            }
            Convert(file);
        }
    }

    // Shows each file's lines in turn, and does on this thread what the
    // workers left: questions, and files that wait for earlier ones. While
    // the file whose turn it is is not done, this thread converts the next
    // one itself, so that it is one of the run's threads, not one more.
    bool Show() {
        bool failed = false;
        for (std::size_t file = 0; file < paths_.size(); ++file) {
            Slot& slot = slots_[file % window_];
            for (;;) {
                std::unique_lock lock(mutex_);
                if (slot.done) break;
                if (next_ < paths_.size() && HasRoom()) {
                    const std::size_t next = next_++;
                    lock.unlock();
                    Convert(next);
                    continue;
                }
                awaited_ = file;
                finished_.wait(lock, [&] { return slot.done; });
                break;
            }
            WriteCollected(slot.notices);
            ConvertOutcome outcome = slot.outcome;
            if (outcome == ConvertOutcome::Deferred) outcome = ConvertPath(paths_[file], options_);
            failed |= outcome == ConvertOutcome::Failed;
            bool wanted;
            {
                const std::lock_guard lock(mutex_);
                slot.done = false;
                slot.outcome = ConvertOutcome::Deferred;
                shown_ = file + 1;
                wanted = waiting_ > 0;
            }
            // Workers wait only when they are a window ahead.
            if (wanted) room_.notify_all();
        }
        return failed;
    }

  private:
    // Whether the next file fits the window of slots (mutex_ held).
    bool HasRoom() const { return next_ < shown_ + window_; }

    // One file on this thread, its lines kept in its slot; a file that waits
    // for earlier ones, or that would ask, is left for its turn.
    void Convert(std::size_t file) {
        Slot& slot = slots_[file % window_];
        if (!waits_[file]) {
            CollectNotices(&slot.notices);
            slot.outcome = ConvertPath(paths_[file], workerOptions_);
            CollectNotices(nullptr);
        }
        bool awaited;
        {
            const std::lock_guard lock(mutex_);
            slot.done = true;
            awaited = file == awaited_;
        }
        // Only the file the showing thread waits for wakes it.
        if (awaited) finished_.notify_one();
    }

    std::span<char* const> paths_;
    const PathOptions& options_;
    PathOptions workerOptions_;
    const std::vector<bool> waits_;
    const std::size_t window_;
    const std::unique_ptr<Slot[]> slots_;

    std::mutex mutex_;
    std::condition_variable room_;      // a worker may take the next file
    std::condition_variable finished_;  // a file's slot is done
    std::size_t next_ = 0;              // the next file a worker takes
    std::size_t shown_ = 0;             // the files shown so far
    std::size_t awaited_ = 0;           // the file the showing thread waits for
    unsigned waiting_ = 0;              // workers waiting for room
};

}  // namespace

unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

bool ConvertPaths(std::span<char* const> paths, const PathOptions& options, unsigned jobs) {
    if (jobs > paths.size()) jobs = static_cast<unsigned>(paths.size());
    Batch batch(paths, options, jobs);
    // This thread is one of the `jobs`.
    std::vector<pthread_t> workers;
    workers.reserve(jobs - 1);
    for (unsigned i = 1; i < jobs; ++i) {
        pthread_t worker;
        const auto work = [](void* self) -> void* {
            static_cast<Batch*>(self)->Work();
            return nullptr;
        };
        // Fewer threads than asked for, if the system has no more to give.
        if (pthread_create(&worker, nullptr, work, &batch) != 0) break;
        workers.push_back(worker);
    }
    const bool failed = batch.Show();
    for (const pthread_t worker : workers) pthread_join(worker, nullptr);
    return failed;
}

}  // namespace frame2bmp
