// The C library's mutex and condition variable, as the program's threads
// need them: std::mutex and std::condition_variable report failures by
// throwing (docs/internals.md, "Rules of the code").
#pragma once

#include <pthread.h>

#include <cstddef>

#include "platform/owned_array.h"

namespace frame2bmp {

class Mutex {
public:
    Mutex() = default;
    ~Mutex() { pthread_mutex_destroy(&mutex_); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { pthread_mutex_lock(&mutex_); }
    void Unlock() { pthread_mutex_unlock(&mutex_); }
    pthread_mutex_t* Native() { return &mutex_; }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

// Holds a Mutex from construction to destruction, but while Unlocked.
class Lock {
public:
    explicit Lock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~Lock() {
        if (held_) mutex_.Unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Unlock() {
        mutex_.Unlock();
        held_ = false;
    }
    void Relock() {
        mutex_.Lock();
        held_ = true;
    }
    Mutex& Held() { return mutex_; }

private:
    Mutex& mutex_;
    bool held_ = true;
};

class Condition {
public:
    Condition() = default;
    ~Condition() { pthread_cond_destroy(&condition_); }
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    template <typename Until>
    void Wait(Lock& lock, Until until) {
        while (!until()) pthread_cond_wait(&condition_, lock.Held().Native());
    }
    void WakeOne() { pthread_cond_signal(&condition_); }
    void WakeAll() { pthread_cond_broadcast(&condition_); }

private:
    pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
};

// Threads started for one task, each running `work(context)`, and joined
// when the object goes: no thread outlives what it works on.
class Workers {
public:
    Workers() = default;
    ~Workers() {
        for (std::size_t i = 0; i < started_; ++i) pthread_join(threads_[i], nullptr);
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Up to `count` threads on stacks of `stackSize` bytes (0: the system's
    // default); as many as the system gives. How many were started.
    std::size_t Start(std::size_t count, std::size_t stackSize, void* (*work)(void*), void* context) {
        if (!threads_.MakeUnwritten(count)) return 0;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        if (stackSize != 0) pthread_attr_setstacksize(&attributes, stackSize);
        while (started_ < count && pthread_create(&threads_[started_], &attributes, work, context) == 0) {
            ++started_;
        }
        pthread_attr_destroy(&attributes);
        return started_;
    }

private:
    OwnedArray<pthread_t> threads_;
    std::size_t started_ = 0;
};

}  // namespace frame2bmp
