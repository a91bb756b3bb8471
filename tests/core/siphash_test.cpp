// SipHash-1-3: the one-shot hash of a text is the streaming hasher's, at every length around the
// 8-byte words, under any key.

#include <gtest/gtest.h>

#include <string>

#include "core/siphash.h"

namespace orvane::core {
namespace {

TEST(SipHash, OneShotIsTheStreamingHash) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += static_cast<char>(0x30 + i * 7);
    for (auto [k0, k1] : {std::pair<uint64_t, uint64_t>{0, 0}, {0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL}}) {
        for (size_t n = 0; n <= text.size(); ++n) {
            SipHasher13 h(k0, k1);
            h.write(std::string_view(text).substr(0, n));
            EXPECT_EQ(SipHasher13::hash(k0, k1, std::string_view(text).substr(0, n)), h.finish()) << n;
        }
    }
    EXPECT_NE(SipHasher13::hash(1, 2, "key"), SipHasher13::hash(1, 3, "key"));
}

}  // namespace
}  // namespace orvane::core
