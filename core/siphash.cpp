#include "core/siphash.h"

#include <bit>

namespace orvane::core {

namespace {

struct Lanes {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

uint64_t load_le(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

SipHasher13::SipHasher13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(uint64_t m) {
    Lanes l{v0_, v1_, v2_, v3_ ^ m};
    l.round();
    v0_ = l.v0 ^ m;
    v1_ = l.v1;
    v2_ = l.v2;
    v3_ = l.v3;
}

void SipHasher13::write(std::span<const unsigned char> bytes) {
    length_ += bytes.size();
    size_t i = 0;
    if (ntail_) {
        while (ntail_ < 8 && i < bytes.size()) tail_ |= uint64_t{bytes[i++]} << (8 * ntail_++);
        if (ntail_ < 8) return;
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
    }
    for (; i + 8 <= bytes.size(); i += 8) compress(load_le(bytes.data() + i));
    for (; i < bytes.size(); ++i) tail_ |= uint64_t{bytes[i]} << (8 * ntail_++);
}

void SipHasher13::write_u64(uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    write(std::span<const unsigned char>(b, 8));
}

uint64_t SipHasher13::finish() const {
    uint64_t last = ((length_ & 0xff) << 56) | tail_;
    Lanes l{v0_, v1_, v2_, v3_ ^ last};
    l.round();
    l.v0 ^= last;
    l.v2 ^= 0xff;
    l.round();
    l.round();
    l.round();
    return l.v0 ^ l.v1 ^ l.v2 ^ l.v3;
}

}  // namespace orvane::core
