#pragma once
// The life of a loopback test server: an httplib server bound to 127.0.0.1 at a port the system
// chooses, listening on a thread of its own from construction to stop() or destruction.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace orvane::support {

class LoopbackThread {
public:
    // Binds and starts; returns once the server listens. Throws when it cannot bind.
    LoopbackThread(httplib::Server& server, std::string_view what);
    ~LoopbackThread() { stop(); }
    LoopbackThread(const LoopbackThread&) = delete;
    LoopbackThread& operator=(const LoopbackThread&) = delete;

    // Ends every pause, stops the server and joins its thread; later calls do nothing.
    void stop();
    // Waits for the duration inside an answer; false at once when the server is stopping.
    bool pause(std::chrono::milliseconds d);
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    httplib::Server& server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
};

// Scripted answers per path: the next answers in order, then the path's standing one (a default
// Reply unless set).
template <class Reply>
class ReplyScripts {
public:
    void script(const std::string& path, const std::vector<Reply>& replies) {
        std::lock_guard lock(mutex_);
        auto& q = scripts_[path];
        q.insert(q.end(), replies.begin(), replies.end());
    }
    void always(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        standing_[path] = std::move(reply);
    }
    // The answer for the next request of the path.
    Reply next(const std::string& path) {
        std::lock_guard lock(mutex_);
        if (auto s = scripts_.find(path); s != scripts_.end() && !s->second.empty()) {
            Reply r = std::move(s->second.front());
            s->second.pop_front();
            return r;
        }
        if (auto st = standing_.find(path); st != standing_.end()) return st->second;
        return Reply{};
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> scripts_;
    std::map<std::string, Reply> standing_;
};

}  // namespace orvane::support
