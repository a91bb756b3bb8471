#pragma once
// Ports for a program under test that another test on the machine may be taking at the same time.

#include <cstdint>

#include "http/server.h"

namespace orvane::app::testing {

// A port that nothing held a moment ago, and whose next one was free too (a second instance of the
// program moves there); 0 when none was found.
inline uint16_t two_free_ports() {
    for (int i = 0; i < 20; ++i) {
        auto s = http::listen_tcp("127.0.0.1", 0);
        if (!s) continue;
        uint16_t p = s->port();
        if (p >= 65000) continue;
        if (auto next = http::listen_tcp("127.0.0.1", static_cast<uint16_t>(p + 1))) return p;
    }
    return 0;
}

}  // namespace orvane::app::testing
