#pragma once
// A stand-in for the companion browser extension: it replays recorded requests (the player's boat,
// the fleet, the track, the wind times, the extension's status, the zones of a leg, the boat taken
// away) against a running local API, as the extension in the player's browser sends them.
//
// Recordings come in two forms, both JSON lines:
//  - a session: {"method": "POST", "target": "/api/game/boat", "body": {...}, "pauseMs": 0}, one request
//    a line ("body" any JSON value, sent compactly; absent for a DELETE; "pauseMs" waited before it);
//  - the game log itself: its "boat", "fleet", "track" and "wind" lines become the posts that made
//    them (their member of that name is the body); "route" lines are the system's own and are skipped.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace orvane::support {

struct RecordedRequest {
    std::string method = "POST";
    std::string target;  // path and query
    std::string body;    // compact JSON; empty for none
    std::chrono::milliseconds pause{0};
    std::string content_type = "application/json";  // of a POST's body
};

core::Result<std::vector<RecordedRequest>> session_requests(std::string_view jsonl);
core::Result<std::vector<RecordedRequest>> game_log_requests(std::string_view jsonl);

class FakeExtension {
public:
    // Connects to `address` (127.0.0.1 unless another of this machine's addresses is given) at the port,
    // naming 127.0.0.1:<port> as the Host, as a browser on this computer does.
    explicit FakeExtension(uint16_t port, std::string address = "127.0.0.1");

    struct Answer {
        int status = 0;  // 0 when the request did not get through
        std::string body;
        std::string content_type;
    };
    Answer send(const RecordedRequest& request) const;
    // Each request after its pause, in order; the answers in the same order.
    std::vector<Answer> replay(const std::vector<RecordedRequest>& requests) const;

private:
    uint16_t port_;
    std::string address_;
};

}  // namespace orvane::support
