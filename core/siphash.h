#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds) over data fed in pieces: the
// stream hashed is the concatenation of the pieces. A fast keyed hash for fingerprints of content
// that is not adversarial, such as the trees built into the program, and, under a secret key, for
// tables whose keys come from outside: whoever does not know the key cannot choose keys that collide.

#include <cstdint>
#include <span>
#include <string_view>

namespace orvane::core {

class SipHasher13 {
public:
    explicit SipHasher13(uint64_t k0 = 0, uint64_t k1 = 0);

    void write(std::span<const unsigned char> bytes);
    void write(std::string_view bytes) {
        write(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    }
    // Eight bytes, little-endian.
    void write_u64(uint64_t v);

    // The hash of everything written so far; the hasher itself is left as it was.
    uint64_t finish() const;

    // The hash of one text under these keys, as a fresh hasher gives it for the text written whole;
    // for short keys in a hot path.
    static uint64_t hash(uint64_t k0, uint64_t k1, std::string_view bytes);

private:
    void compress(uint64_t m);

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;   // the bytes of an incomplete word, little-endian
    unsigned ntail_ = 0;  // how many
    uint64_t length_ = 0;
};

}  // namespace orvane::core
