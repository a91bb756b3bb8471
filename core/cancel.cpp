/*
 * One flag, mutex and condition variable, shared by every copy of a token, let a cancel on one
 * thread cut short the sleeps of others.
 */
#include "core/cancel.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orvane::core {

struct CancelToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable cv;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    {
        // The flag is set under the mutex, so a sleeper between its check and its wait cannot miss
        // the notify.
        std::lock_guard g(state_->mutex);
        state_->cancelled.store(true);
    }
    state_->cv.notify_all();
}

bool CancelToken::cancelled() const { return state_->cancelled.load(std::memory_order_relaxed); }

bool CancelToken::sleep_for(std::chrono::nanoseconds d) const {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, d, [&] { return state_->cancelled.load(); });
}

bool cancellable_sleep(const CancelToken& token, std::chrono::nanoseconds d) { return token.sleep_for(d); }

}  // namespace orvane::core
