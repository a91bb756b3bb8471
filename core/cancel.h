#pragma once
// A cancellation token shared between the one who stops work and the work itself, and a sleep that
// a cancel cuts short.

#include <chrono>
#include <memory>

namespace orvane::core {

class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool cancelled() const;
    // Sleeps for the duration or until cancelled; returns true when cancelled.
    bool sleep_for(std::chrono::nanoseconds d) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Sleeps for the duration or until the token is cancelled; returns true when cancelled.
bool cancellable_sleep(const CancelToken& token, std::chrono::nanoseconds d);

}  // namespace orvane::core
