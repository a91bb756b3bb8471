/*
 * Computes SipHash-1-3 by two routes that must agree. The incremental hasher folds whole
 * eight-byte words into four lanes and keeps the leftover bytes in tail_ between writes, while the
 * static hash does the same work in locals. Both end in finish_lanes, so a change to the mixing of
 * a word or to the last block has to be made in both.
 */
#include "core/siphash.h"

#include <bit>
#include <cstring>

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

constexpr uint64_t kInit0 = 0x736f6d6570736575ULL, kInit1 = 0x646f72616e646f6dULL,
                   kInit2 = 0x6c7967656e657261ULL, kInit3 = 0x7465646279746573ULL;

// The last block (the length's low byte over the tail) and the finalisation's three rounds.
uint64_t finish_lanes(Lanes l, uint64_t last) {
    l.v3 ^= last;
    l.round();
    l.v0 ^= last;
    l.v2 ^= 0xff;
    l.round();
    l.round();
    l.round();
    return l.v0 ^ l.v1 ^ l.v2 ^ l.v3;
}

uint64_t load_le(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

}  // namespace

SipHasher13::SipHasher13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ kInit0), v1_(k1 ^ kInit1), v2_(k0 ^ kInit2), v3_(k1 ^ kInit3) {}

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
    // A pending word is completed first: with 3 bytes held and 10 arriving, 5 complete it and the
    // other 5 become the new tail.
    if (ntail_) {
        while (ntail_ < 8 && i < bytes.size()) tail_ |= uint64_t{bytes[i++]} << (8 * ntail_++);
        if (ntail_ < 8) return;
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
    }
    for (; i + 8 <= bytes.size(); i += 8) compress(load_le(bytes.data() + i));
    // Here ntail_ is 0 and at most seven bytes remain, so the shifts run from 0 to 48.
    for (; i < bytes.size(); ++i) tail_ |= uint64_t{bytes[i]} << (8 * ntail_++);
}

void SipHasher13::write_u64(uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    write(std::span<const unsigned char>(b, 8));
}

uint64_t SipHasher13::finish() const {
    // The tail fills bits 0 to 55 at most, which leaves the top byte for the length: 300 bytes put
    // 300 & 0xff = 44 there.
    return finish_lanes(Lanes{v0_, v1_, v2_, v3_}, ((length_ & 0xff) << 56) | tail_);
}

uint64_t SipHasher13::hash(uint64_t k0, uint64_t k1, std::string_view bytes) {
    Lanes l{k0 ^ kInit0, k1 ^ kInit1, k0 ^ kInit2, k1 ^ kInit3};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t m = load_le(p + i);
        l.v3 ^= m;
        l.round();
        l.v0 ^= m;
    }
    uint64_t last = uint64_t{n & 0xff} << 56;
    for (unsigned k = 0; i + k < n; ++k) last |= uint64_t{p[i + k]} << (8 * k);
    return finish_lanes(l, last);
}

}  // namespace orvane::core
