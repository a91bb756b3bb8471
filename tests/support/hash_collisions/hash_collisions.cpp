#include "tests/support/hash_collisions/hash_collisions.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace orvane::support {

namespace {

static_assert(sizeof(size_t) == 8, "the keys are made for a 64-bit size_t");

constexpr uint64_t kMul = 0xc6a4a7935bd1e995ULL;
constexpr uint64_t kSeed = 0xc70f6907ULL;  // the seed std::hash gives the bytes hash
constexpr size_t kLength = 16;

constexpr uint64_t inverse(uint64_t a) {
    uint64_t x = a;  // a * a = 1 (mod 8) for odd a: Newton's steps double the bits that are right
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
}
constexpr uint64_t kMulInverse = inverse(kMul);
static_assert(kMul * kMulInverse == 1);

// x ^ (x >> 47) undoes itself: 2 * 47 > 64.
constexpr uint64_t shift_mix(uint64_t x) { return x ^ (x >> 47); }

// One round's word as the hash mixes it in, and back.
constexpr uint64_t mixed(uint64_t word) { return shift_mix(word * kMul) * kMul; }
constexpr uint64_t unmixed(uint64_t m) { return shift_mix(m * kMulInverse) * kMulInverse; }

uint64_t load(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether the word is eight ASCII bytes (a JSON text escapes those that need it).
bool ascii(uint64_t w) { return (w & 0x8080808080808080ULL) == 0; }

// The state after both rounds of a 16-byte text; the final mix is a bijection, so texts of one state
// have one hash.
uint64_t state_after(const char* text) {
    uint64_t h = kSeed ^ (kLength * kMul);
    h = (h ^ mixed(load(text))) * kMul;
    return (h ^ mixed(load(text + 8))) * kMul;
}

// The first halves tried in turn: eight bytes from '#' to '[' (a run of printable ASCII without '"'
// or '\\'), counted like an odometer in the word itself, so that each is new and the next costs an
// addition.
class FirstHalves {
public:
    uint64_t word() const { return word_; }
    void next() {
        for (int k = 0; k < 64; k += 8) {
            if (((word_ >> k) & 0xff) < kLast) {
                word_ += uint64_t{1} << k;
                return;
            }
            word_ -= uint64_t{kLast - kFirst} << k;
        }
        throw std::logic_error("no more first halves to try");
    }

private:
    static constexpr uint64_t kFirst = '#', kLast = '[';
    uint64_t word_ = 0x0101010101010101ULL * kFirst;
};

}  // namespace

std::vector<std::string> std_hash_collisions(size_t count) {
    std::vector<std::string> keys;
    keys.reserve(count);
    const std::string base = "orvane-collides!";
    const uint64_t target = state_after(base.data());
    const uint64_t before_second = target * kMulInverse;
    const uint64_t start = kSeed ^ (kLength * kMul);
    char text[kLength];
    for (FirstHalves first; keys.size() < count; first.next()) {
        const uint64_t word = first.word();
        uint64_t h = (start ^ mixed(word)) * kMul;
        uint64_t second = unmixed(h ^ before_second);
        if (!ascii(second)) continue;
        std::memcpy(text, &word, 8);
        std::memcpy(text + 8, &second, 8);
        keys.emplace_back(text, kLength);
    }
    if (!keys.empty()) {
        const size_t want = std::hash<std::string_view>{}(base);
        for (const std::string& k : {keys.front(), keys.back()})
            if (std::hash<std::string_view>{}(k) != want)
                throw std::logic_error("std::hash is not the hash these keys are made to collide under");
    }
    return keys;
}

}  // namespace orvane::support
