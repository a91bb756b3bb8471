#pragma once
// Ports for a program under test that another test on the machine may be taking at the same time.

#include <cstdint>
#include <fstream>
#include <random>

#include "http/server.h"

namespace orvane::app::testing {

// A port that nothing held a moment ago, and whose next one was free too (a second instance of the
// program moves there); 0 when none was found. Drawn below the system's range of ephemeral ports:
// every loopback server of the other tests binds port 0 and so takes its port from that range, and
// one of them could otherwise take this port between the check here and the program's bind (the
// program then moved to the next port while its test asked the first).
inline uint16_t two_free_ports() {
    unsigned ephemeral_low = 32768;
    if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> ephemeral_low;
    const unsigned low = ephemeral_low > 12'000 ? ephemeral_low - 10'000 : 1024;
    const unsigned high = ephemeral_low > 12'000 ? ephemeral_low - 2 : 65'000;
    std::mt19937 draw(std::random_device{}());
    std::uniform_int_distribution<unsigned> pick(low, high);
    for (int i = 0; i < 50; ++i) {
        const auto p = static_cast<uint16_t>(pick(draw));
        auto s = http::listen_tcp("127.0.0.1", p);
        if (!s) continue;
        if (auto next = http::listen_tcp("127.0.0.1", static_cast<uint16_t>(p + 1))) return p;
    }
    return 0;
}

}  // namespace orvane::app::testing
