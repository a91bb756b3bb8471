#pragma once
// A wake-up signal with one stored permit: a notify that finds nobody waiting is kept and ends the
// next wait at once; several such notifies count as one.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvane::core {

class WakeSignal {
public:
    void notify() {
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        cv_.notify_one();
    }

    // Waits until notified or until the time is up; true when woken (the permit is used up).
    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, timeout, [&] { return pending_; })) return false;
        pending_ = false;
        return true;
    }

    // Uses up a stored permit without waiting; true when there was one.
    bool take() {
        std::lock_guard lock(mutex_);
        bool was = pending_;
        pending_ = false;
        return was;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
};

}  // namespace orvane::core
