#pragma once
// SHA-256 over data that arrives in pieces, as a download's body does.

#include <memory>
#include <string>
#include <string_view>

namespace orvane::core {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The digest of everything given so far, as 64 lower-case hexadecimal digits. The hasher starts
    // again empty afterwards.
    std::string hex_digest();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The digest of one text.
std::string sha256_hex(std::string_view bytes);

}  // namespace orvane::core
