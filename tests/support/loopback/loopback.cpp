/*
 * Runs a caller's httplib server on a thread of its own, with one mutex-guarded flag and a
 * condition variable that let stop() wake answers waiting in pause() before it joins the thread.
 */
#include "tests/support/loopback/loopback.h"

#include <chrono>
#include <stdexcept>

#include <httplib.h>

namespace orvane::support {

LoopbackThread::LoopbackThread(httplib::Server& server, std::string_view what) : server_(server) {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error(std::string(what) + " could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Stopping a server that has not started listening would be lost, and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackThread::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
}

bool LoopbackThread::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before any waiting, so a pause begun after stop() returns false
    // without sleeping.
    if (d.count() > 0) stopping_cv_.wait_for(lock, d, [&] { return stopping_; });
    return !stopping_;
}

}  // namespace orvane::support
