#pragma once
// The one bridge from "the client went away" to the work done for it. The server fires it when the
// connection of a running request closes; the handler hands its token, or an atomic flag tied to it,
// to whatever must stop (a route search polls a flag, a download takes a token).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/cancel.h"

namespace orvane::http {

class ClientGone {
public:
    ClientGone() = default;
    ClientGone(const ClientGone&) = delete;
    ClientGone& operator=(const ClientGone&) = delete;

    // Cancelled when the client goes away.
    const core::CancelToken& token() const { return token_; }
    bool fired() const { return token_.cancelled(); }

    // Runs fn when the client goes away, or at once when it already has. It runs on the thread that
    // fires (an io thread): keep it short and lock-free where it can be.
    void on_gone(std::function<void()> fn);

    // An atomic flag set when the client goes away: the form a route search polls
    // (`route::CancelFlag` is `std::atomic<bool>`).
    std::shared_ptr<std::atomic<bool>> flag();

    // Called by the server (and by tests): cancels the token, sets the flags, runs the callbacks once.
    void fire();

private:
    core::CancelToken token_;
    std::mutex mutex_;
    std::vector<std::function<void()>> callbacks_;
    bool fired_ = false;  // under mutex_
};

}  // namespace orvane::http
