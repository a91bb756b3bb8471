/*
 * Feeds bytes to an OpenSSL digest context kept behind a pointer and writes the result as
 * hexadecimal text; the context is ready for input from construction on and again after each
 * digest, so one object can hash several texts in turn.
 */
#include "core/sha256.h"

#include <new>

#include <openssl/evp.h>

namespace orvane::core {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;

    State() : ctx(EVP_MD_CTX_new()) {
        // Only an exhausted heap makes these fail; there is nothing sensible to go on with.
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
    }
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(state_->ctx, digest, &size);
    EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Two digits a byte: 32 bytes give 64 characters.
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.hex_digest();
}

}  // namespace orvane::core
