#pragma once
// A wake-up signal with one stored permit: a notify that finds nobody waiting is kept and ends the
// next wait at once; several such notifies count as one.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace orvane::core {

class WakeSignal {
public:
    using SteadyClock = std::chrono::steady_clock;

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
        // A stored permit ends the wait before anyone could see it begin.
        if (pending_) {
            pending_ = false;
            return true;
        }
        until_ = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(timeout);
        bool woken = cv_.wait_for(lock, timeout, [&] { return pending_; });
        until_.reset();
        if (!woken) return false;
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

    // While a thread waits, when its wait runs out unless it is woken first; none while nobody waits.
    // For a signal of one waiter (with several, only the last to begin is told). Lets a test see that
    // the waiter sits in a long wait, where sleeping a while would only suggest that nothing happens.
    std::optional<SteadyClock::time_point> waiting_until() const {
        std::lock_guard lock(mutex_);
        return until_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
    std::optional<SteadyClock::time_point> until_;
};

}  // namespace orvane::core
