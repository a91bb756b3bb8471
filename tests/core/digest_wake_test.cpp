/*
 * Tests two independent core helpers: SHA-256 digests, and a wake signal that stores at most one
 * permit. A notify with nobody waiting is kept for the next wait or take, which uses it up.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/sha256.h"
#include "core/wake.h"

namespace {

using namespace std::chrono_literals;
using orvane::core::Sha256;
using orvane::core::WakeSignal;

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    struct Case {
        std::string input;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvane::core::sha256_hex(c.input), c.digest);
        // Pieces of an odd size straddle the 64-byte blocks.
        Sha256 h;
        // 4097 is 64 * 64 + 1, so each piece starts one byte further into a block than the last.
        // substr cuts the final piece short, and an empty input gets no update at all.
        for (size_t at = 0; at < c.input.size(); at += 4097) h.update(std::string_view(c.input).substr(at, 4097));
        EXPECT_EQ(h.hex_digest(), c.digest);
        // The hasher starts again after a digest.
        h.update("abc");
        EXPECT_EQ(h.hex_digest(), cases[1].digest);
    }
}

TEST(WakeSignal, OnePermitIsStoredAndSeveralCountAsOne) {
    WakeSignal s;
    EXPECT_FALSE(s.wait_for(1ms));
    s.notify();
    s.notify();
    EXPECT_TRUE(s.wait_for(0ms));
    EXPECT_FALSE(s.wait_for(1ms));
    s.notify();
    EXPECT_TRUE(s.take());
    EXPECT_FALSE(s.take());
}

TEST(WakeSignal, WakesAWaiter) {
    WakeSignal s;
    EXPECT_FALSE(s.waiting_until());
    // The other thread writes this and the test reads it only after the join, so it needs no lock.
    std::optional<WakeSignal::SteadyClock::time_point> seen;
    auto t0 = WakeSignal::SteadyClock::now();
    std::thread poke([&] {
        // The waiter is told once it waits, not after a guess at how long that takes.
        while (!(seen = s.waiting_until())) std::this_thread::yield();
        s.notify();
    });
    EXPECT_TRUE(s.wait_for(1h));
    poke.join();
    ASSERT_TRUE(seen);
    // The deadline is bracketed: t0 was read before the wait began and the upper bound after it
    // ended.
    EXPECT_GE(*seen, t0 + 1h);
    EXPECT_LE(*seen, WakeSignal::SteadyClock::now() + 1h);
    EXPECT_FALSE(s.waiting_until());
}

}  // namespace
