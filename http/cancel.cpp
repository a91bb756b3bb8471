#include "http/cancel.h"

#include <utility>

namespace orvane::http {

void ClientGone::on_gone(std::function<void()> fn) {
    {
        std::lock_guard g(mutex_);
        if (!fired_) {
            callbacks_.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

std::shared_ptr<std::atomic<bool>> ClientGone::flag() {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    on_gone([flag] { flag->store(true); });
    return flag;
}

void ClientGone::fire() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard g(mutex_);
        if (fired_) return;
        fired_ = true;
        callbacks.swap(callbacks_);
    }
    // The flags are set before the token wakes its waiters, so that whoever sees the token cancelled
    // also sees every flag set.
    for (auto& fn : callbacks) fn();
    token_.cancel();
}

}  // namespace orvane::http
