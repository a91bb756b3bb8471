#pragma once
// Minisign key pairs made at run time with Debian's minisign command, in a temporary folder of their
// own that goes with the value: the secret key never outlives the run. Keys and signatures are handed
// out as the updater takes them, the Base64 of minisign's files.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::support {

std::string base64_encode(std::string_view bytes);
// Characters outside the alphabet are skipped.
std::string base64_decode(std::string_view text);

class Minisign {
public:
    // Makes a key pair without a password. Throws when minisign cannot run.
    Minisign();
    ~Minisign();
    Minisign(const Minisign&) = delete;
    Minisign& operator=(const Minisign&) = delete;

    // Base64 of the public key file.
    std::string public_key() const;
    // Base64 of the .minisig file of the bytes, or of a file; prehashed unless `legacy`.
    std::string sign(std::string_view bytes, const std::string& trusted_comment, bool legacy = false) const;
    std::string sign_file(const std::filesystem::path& file, const std::string& trusted_comment,
                          bool legacy = false) const;

private:
    std::filesystem::path dir_;
};

}  // namespace orvane::support
