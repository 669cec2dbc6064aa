// The C library's mutex and condition variable, as the program's threads
// need them: std::mutex and std::condition_variable report failures by
// throwing, and the C++ runtime's exception support, once linked, costs
// every run of the program its start-up work (a 73 KB pool allocated by a
// constructor).
#pragma once

#include <pthread.h>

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

}  // namespace frame2bmp
